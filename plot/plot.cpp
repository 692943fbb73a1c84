#include "plot/plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace tvx::plot {

namespace {

// Room around each panel's plot area, in pixels: tick labels left and below, the title and
// the legend above.
constexpr double figure_title_h = 28, panel_title_h = 18, legend_h = 16;
constexpr double margin_left = 64, margin_right = 16, margin_bottom = 38, gap = 8;
constexpr double font_size = 11;

bool finite(double v) {
    return std::isfinite(v);
}

struct Extent {
    double lo = INFINITY, hi = -INFINITY;
    void take(double v) {
        if (!finite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

Range with_margin(Extent e) {
    if (!(e.lo <= e.hi)) return {0, 1};
    if (e.lo == e.hi) return {e.lo - 1, e.hi + 1};
    const double m = (e.hi - e.lo) * 0.05;
    return {e.lo - m, e.hi + m};
}

Range x_range(const Panel& p) {
    if (p.x.range) return *p.x.range;
    Extent e;
    for (const Trace& t : p.traces)
        for (double v : t.x) e.take(v);
    for (const Level& l : p.levels)
        if (l.vertical) e.take(l.value);
    for (const Band& b : p.bands) e.take(b.x0), e.take(b.x1);
    for (const Mark& m : p.marks) e.take(m.x);
    if (e.lo <= e.hi && e.lo < e.hi) return {e.lo, e.hi};  // time runs edge to edge
    return with_margin(e);
}

Range y_range(const Panel& p) {
    if (p.y.range) return *p.y.range;
    Extent e;
    for (const Trace& t : p.traces) {
        for (double v : t.y) e.take(v);
        if (t.style == Style::bars) e.take(0);
    }
    for (const Level& l : p.levels)
        if (!l.vertical) e.take(l.value);
    for (const Mark& m : p.marks) e.take(m.y);
    return with_margin(e);
}

bool has_legend(const Panel& p) {
    for (const Trace& t : p.traces)
        if (!t.label.empty()) return true;
    for (const Band& b : p.bands)
        if (!b.label.empty()) return true;
    return false;
}

// A step of 1, 2 or 5 times a power of ten that gives about `count` ticks.
double nice_step(double span, int count) {
    const double raw = span / count;
    const double p = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

// Steps a clock shows: seconds, minutes, hours, days.
double time_step(double span, int count) {
    static constexpr double steps[] = {1,     2,     5,     10,    15,     30,    60,
                                       120,   300,   600,   900,   1800,   3600,  7200,
                                       10800, 21600, 43200, 86400, 172800, 604800};
    for (double s : steps)
        if (span / s <= count) return s;
    return nice_step(span, count);
}

std::string number_text(double v, double step) {
    char buf[32];
    const int decimals =
        step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(v) < step * 1e-6 ? 0.0 : v);
    return buf;
}

std::string time_text(double v, double step) {
    const std::time_t t = static_cast<std::time_t>(std::llround(v));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    if (step < 60) {
        std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    } else if (tm.tm_hour == 0 && tm.tm_min == 0 && step >= 3600) {
        std::strftime(buf, sizeof buf, "%m-%d", &tm);
    } else {
        std::strftime(buf, sizeof buf, "%H:%M", &tm);
    }
    return buf;
}

struct Tick {
    double value;
    std::string text;
};

std::vector<Tick> ticks(Range r, const Axis& axis, double pixels) {
    const int count = std::max(2, static_cast<int>(pixels / (axis.utc ? 90 : 45)));
    const double span = r.hi - r.lo;
    if (!(span > 0)) return {};
    const double step = axis.utc ? time_step(span, count) : nice_step(span, count);
    std::vector<Tick> out;
    for (double v = std::ceil(r.lo / step) * step; v <= r.hi + step * 1e-9; v += step)
        out.push_back({v, axis.utc ? time_text(v, step) : number_text(v, step)});
    return out;
}

void set_color(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void text_at(cairo_t* cr, double x, double y, const std::string& s, double align_x,
             double align_y) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.x_advance * align_x, y + e.height * align_y);
    cairo_show_text(cr, s.c_str());
}

void draw_panel(cairo_t* cr, const Panel& p, const Area& a) {
    // The frame's inside, and the grid.
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_fill(cr);
    cairo_set_font_size(cr, font_size);
    for (const Tick& t : ticks(a.y, p.y, a.height)) {
        const double y = a.y_at(t.value);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_move_to(cr, a.left, y);
        cairo_line_to(cr, a.left + a.width, y);
        cairo_stroke(cr);
        set_color(cr, colors::black);
        text_at(cr, a.left - 4, y, t.text, 1, 0.5);
    }
    for (const Tick& t : ticks(a.x, p.x, a.width)) {
        const double x = a.x_at(t.value);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_move_to(cr, x, a.top);
        cairo_line_to(cr, x, a.top + a.height);
        cairo_stroke(cr);
        set_color(cr, colors::black);
        text_at(cr, x, a.top + a.height + 4, t.text, 0.5, 1);
    }

    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_clip(cr);
    for (const Band& b : p.bands) {
        set_color(cr, b.color);
        const double top = b.y1 ? a.y_at(*b.y1) : a.top;
        const double bottom = b.y0 ? a.y_at(*b.y0) : a.top + a.height;
        const double x0 = a.x_at(b.x0), x1 = a.x_at(b.x1);
        cairo_rectangle(cr, x0, top, std::max(1.0, x1 - x0), bottom - top);
        cairo_fill(cr);
    }
    for (const Trace& t : p.traces) {
        set_color(cr, t.color);
        cairo_set_line_width(cr, t.width);
        const std::size_t n = std::min(t.x.size(), t.y.size());
        if (t.style == Style::bars) {
            // Each bar as wide as the step to the next point.
            for (std::size_t k = 0; k < n; ++k) {
                if (!finite(t.y[k]) || t.y[k] == 0) continue;
                const double next = k + 1 < n ? t.x[k + 1] : t.x[k] + (k ? t.x[k] - t.x[k - 1] : 1);
                const double x0 = a.x_at(t.x[k]), x1 = a.x_at(next);
                const double y0 = a.y_at(0), y1 = a.y_at(t.y[k]);
                cairo_rectangle(cr, x0, std::min(y0, y1), std::max(1.0, x1 - x0 - 0.5),
                                std::abs(y1 - y0));
            }
            cairo_fill(cr);
            continue;
        }
        if (t.style == Style::area) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!finite(t.y[k])) continue;
                if (k == 0) {
                    cairo_move_to(cr, a.x_at(t.x[k]), a.y_at(t.y[k]));
                } else {
                    cairo_line_to(cr, a.x_at(t.x[k]), a.y_at(t.y[k]));
                }
            }
            cairo_close_path(cr);
            cairo_fill(cr);
            continue;
        }
        if (t.style == Style::points) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!finite(t.y[k])) continue;
                cairo_rectangle(cr, a.x_at(t.x[k]) - 1, a.y_at(t.y[k]) - 1, 2, 2);
            }
            cairo_fill(cr);
            continue;
        }
        bool drawing = false;
        for (std::size_t k = 0; k < n; ++k) {
            if (!finite(t.y[k])) {
                drawing = false;
                continue;
            }
            const double x = a.x_at(t.x[k]), y = a.y_at(t.y[k]);
            if (!drawing) {
                cairo_move_to(cr, x, y);
            } else {
                if (t.style == Style::steps) {
                    double cx, cy;
                    cairo_get_current_point(cr, &cx, &cy);
                    cairo_line_to(cr, x, cy);
                }
                cairo_line_to(cr, x, y);
            }
            drawing = true;
        }
        cairo_stroke(cr);
    }
    for (const Level& l : p.levels) {
        set_color(cr, l.color);
        cairo_set_line_width(cr, 1.2);
        const double dash[] = {6, 3};
        cairo_set_dash(cr, dash, l.dashed ? 2 : 0, 0);
        if (l.vertical) {
            const double x = a.x_at(l.value);
            cairo_move_to(cr, x, a.top);
            cairo_line_to(cr, x, a.top + a.height);
        } else {
            const double y = a.y_at(l.value);
            cairo_move_to(cr, a.left, y);
            cairo_line_to(cr, a.left + a.width, y);
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        if (l.label.empty()) continue;
        if (l.vertical) {
            text_at(cr, a.x_at(l.value) + 3, a.top + 4, l.label, 0, 1);
        } else {
            text_at(cr, a.left + a.width - 4, a.y_at(l.value) - 3, l.label, 1, 0);
        }
    }
    for (const Mark& m : p.marks) {
        set_color(cr, m.color);
        const double x = a.x_at(m.x), y = a.y_at(m.y);
        cairo_arc(cr, x, y, 3, 0, 2 * M_PI);
        cairo_fill(cr);
        if (!m.label.empty())
            text_at(cr, m.label_left ? x - 5 : x + 5, y - 4, m.label, m.label_left ? 1 : 0, 0);
    }
    for (const Text& t : p.texts) {
        set_color(cr, t.color);
        text_at(cr, a.x_at(t.x), a.y_at(t.y), t.text, 0, 0.5);
    }
    cairo_restore(cr);

    set_color(cr, colors::black);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_stroke(cr);

    // Titles, axis labels and the legend above the area.
    if (!p.title.empty()) {
        cairo_set_font_size(cr, font_size + 1);
        text_at(cr, a.left, a.top - (has_legend(p) ? legend_h : 0) - 5, p.title, 0, 0);
        cairo_set_font_size(cr, font_size);
    }
    if (!p.x.label.empty())
        text_at(cr, a.left + a.width / 2, a.top + a.height + 20, p.x.label, 0.5, 1);
    if (!p.y.label.empty()) {
        cairo_save(cr);
        cairo_move_to(cr, a.left - margin_left + 12, a.top + a.height / 2);
        cairo_rotate(cr, -M_PI / 2);
        cairo_text_extents_t e;
        cairo_text_extents(cr, p.y.label.c_str(), &e);
        cairo_rel_move_to(cr, -e.x_advance / 2, 0);
        cairo_show_text(cr, p.y.label.c_str());
        cairo_restore(cr);
    }
    double x = a.left + a.width;
    const double y = a.top - 5;
    const auto entry = [&](const std::string& label, Color c, bool box) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.c_str(), &e);
        x -= e.x_advance;
        set_color(cr, colors::black);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, label.c_str());
        x -= 22;
        set_color(cr, c);
        if (box) {
            cairo_rectangle(cr, x, y - 8, 18, 8);
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, x, y - 4);
            cairo_line_to(cr, x + 18, y - 4);
            cairo_stroke(cr);
        }
        x -= 12;
    };
    std::vector<std::string> seen;
    for (auto it = p.bands.rbegin(); it != p.bands.rend(); ++it) {
        if (it->label.empty() || std::find(seen.begin(), seen.end(), it->label) != seen.end())
            continue;
        seen.push_back(it->label);
        Color c = it->color;
        c.a = std::max(c.a, 0.4);
        entry(it->label, c, true);
    }
    for (auto it = p.traces.rbegin(); it != p.traces.rend(); ++it)
        if (!it->label.empty()) entry(it->label, it->color, it->style == Style::bars);
}

void draw(cairo_t* cr, const Figure& f) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (!f.title.empty()) {
        cairo_set_font_size(cr, font_size + 3);
        set_color(cr, colors::black);
        text_at(cr, f.width / 2.0, 8, f.title, 0.5, 1);
    }
    const std::vector<Area> areas = layout(f);
    std::size_t k = 0;
    for (const Row& r : f.rows)
        for (const Panel& p : r.panels) draw_panel(cr, p, areas[k++]);
}

struct SurfaceCloser {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void check(cairo_status_t status, const std::string& path) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(path + ": the plot could not be written (" +
                                 cairo_status_to_string(status) + ")");
}

}  // namespace

std::vector<Area> layout(const Figure& f) {
    std::vector<Area> out;
    double total = 0;
    for (const Row& r : f.rows) total += r.weight;
    double top = f.title.empty() ? gap : figure_title_h;
    const double room = f.height - top;
    for (const Row& r : f.rows) {
        const double h = total > 0 ? room * r.weight / total : 0;
        const double w = r.panels.empty() ? 0 : f.width / static_cast<double>(r.panels.size());
        for (std::size_t k = 0; k < r.panels.size(); ++k) {
            const Panel& p = r.panels[k];
            Area a;
            const double above =
                (p.title.empty() ? 0 : panel_title_h) + (has_legend(p) ? legend_h : 0) + gap;
            a.left = static_cast<double>(k) * w + margin_left;
            a.top = top + above;
            a.width = std::max(10.0, w - margin_left - margin_right);
            a.height = std::max(10.0, h - above - margin_bottom);
            a.x = x_range(p);
            a.y = y_range(p);
            if (p.equal_scale) {
                // The axis with fewer units a pixel widens to the other's scale.
                const double ux = (a.x.hi - a.x.lo) / a.width, uy = (a.y.hi - a.y.lo) / a.height;
                if (ux < uy) {
                    const double c = (a.x.lo + a.x.hi) / 2, half = uy * a.width / 2;
                    a.x = {c - half, c + half};
                } else {
                    const double c = (a.y.lo + a.y.hi) / 2, half = ux * a.height / 2;
                    a.y = {c - half, c + half};
                }
            }
            out.push_back(a);
        }
        top += h;
    }
    return out;
}

std::string format_of(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string end = path.substr(dot + 1);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == "png" || end == "svg" || end == "pdf" ? end : "";
}

void save(const Figure& f, const std::string& path) {
    const std::string format = format_of(path);
    if (format.empty())
        throw std::runtime_error(path +
                                 ": a plot is written as PNG, SVG or PDF, by the "
                                 "name's ending (.png, .svg, .pdf)");
    if (f.width < 100 || f.height < 100 || f.width > 20000 || f.height > 20000)
        throw std::runtime_error(path + ": a plot is 100 to 20000 pixels each way");
    std::unique_ptr<cairo_surface_t, SurfaceCloser> surface;
    if (format == "png") {
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height));
    } else if (format == "svg") {
        surface.reset(cairo_svg_surface_create(path.c_str(), f.width, f.height));
    } else {
        surface.reset(cairo_pdf_surface_create(path.c_str(), f.width, f.height));
    }
    check(cairo_surface_status(surface.get()), path);
    {
        std::unique_ptr<cairo_t, ContextCloser> cr(cairo_create(surface.get()));
        draw(cr.get(), f);
        check(cairo_status(cr.get()), path);
    }
    if (format == "png") {
        check(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
    } else {
        cairo_surface_finish(surface.get());
        check(cairo_surface_status(surface.get()), path);
    }
}

}  // namespace tvx::plot
