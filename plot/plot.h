// A small plotting core: a figure of rows of panels, each panel with its axes, traces,
// levels (horizontal or vertical lines), bands, marks and text, drawn by cairo to PNG, SVG
// or PDF by the file name's ending. The figure is plain data: a command fills it, save()
// draws it, and layout() says where each panel's plot area lies, so that a test can find a
// value's height in the drawn file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx::plot {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};
// A palette that stays apart on white and in grey print.
namespace colors {
inline constexpr Color black{0, 0, 0}, grey{0.55, 0.55, 0.55}, blue{0.12, 0.35, 0.75},
    red{0.80, 0.12, 0.12}, green{0.10, 0.55, 0.20}, orange{0.90, 0.50, 0.05},
    purple{0.50, 0.20, 0.65}, alarm{0.95, 0.30, 0.20, 0.18};
}

struct Range {
    double lo = 0, hi = 1;
};

// area: the points as a closed outline, filled with the colour (give it some transparency).
enum class Style { line, steps, bars, points, area };

struct Trace {
    std::vector<double> x, y;  // the same length; a NaN y breaks the line
    Color color = colors::blue;
    std::string label;  // in the legend; empty: none
    Style style = Style::line;
    double width = 1.2;
};

// A line across the whole panel at a value: horizontal at a y, or vertical at an x.
struct Level {
    double value = 0;
    bool vertical = false;
    Color color = colors::red;
    std::string label;  // written at its end, inside the plot area
    bool dashed = true;
};

// A stretch of x shaded over the panel's whole height (or between y0 and y1 if given).
struct Band {
    double x0 = 0, x1 = 0;
    Color color = colors::alarm;
    std::string label;  // in the legend, once per label
    std::optional<double> y0, y1;
};

// A point with a label beside it (a carrier, a sideband, a peak).
struct Mark {
    double x = 0, y = 0;
    std::string label;
    Color color = colors::black;
    bool label_left = false;  // the label ends left of the point instead of starting right
};

// Free text at a place in the plot area, in data units.
struct Text {
    double x = 0, y = 0;
    std::string text;
    Color color = colors::black;
};

// Shorthands for the common cases.
inline Level horizontal(double y, Color c, std::string label, bool dashed = true) {
    Level l;
    l.value = y, l.color = c, l.label = std::move(label), l.dashed = dashed;
    return l;
}
inline Level vertical(double x, Color c, std::string label, bool dashed = true) {
    Level l = horizontal(x, c, std::move(label), dashed);
    l.vertical = true;
    return l;
}
inline Band band(double x0, double x1, Color c, std::string label) {
    Band b;
    b.x0 = x0, b.x1 = x1, b.color = c, b.label = std::move(label);
    return b;
}
inline Mark mark(double x, double y, std::string label, Color c = colors::black) {
    Mark m;
    m.x = x, m.y = y, m.label = std::move(label), m.color = c;
    return m;
}
inline Trace trace(std::vector<double> x, std::vector<double> y, Color c, std::string label,
                   Style style = Style::line) {
    Trace t;
    t.x = std::move(x), t.y = std::move(y), t.color = c, t.label = std::move(label);
    t.style = style;
    return t;
}

struct Axis {
    std::string label;
    std::optional<Range> range;  // none: from the data, with a margin
    bool utc = false;            // values are Unix seconds, ticks as UTC times
};

struct Panel {
    std::string title;
    Axis x, y;
    std::vector<Trace> traces;
    std::vector<Level> levels;
    std::vector<Band> bands;
    std::vector<Mark> marks;
    std::vector<Text> texts;
    bool equal_scale = false;  // the same units a pixel across and up (a trapezoid)
};

struct Row {
    double weight = 1;          // its share of the figure's height
    std::vector<Panel> panels;  // side by side, equal widths
};

struct Figure {
    int width = 1200, height = 800;  // pixels for PNG, points for SVG and PDF
    std::string title;
    std::vector<Row> rows;
};

// Where a panel's plot area lies, and its ranges as drawn.
struct Area {
    double left = 0, top = 0, width = 0, height = 0;
    Range x, y;
    double x_at(double v) const { return left + (v - x.lo) / (x.hi - x.lo) * width; }
    double y_at(double v) const { return top + height - (v - y.lo) / (y.hi - y.lo) * height; }
};

// The plot areas, row by row and in each row from the left.
std::vector<Area> layout(const Figure& figure);

// The format a file name's ending asks for: "png", "svg" or "pdf"; empty for any other.
std::string format_of(const std::string& path);

// Draws the figure into the file. Throws std::runtime_error with the file's name and what
// went wrong: an ending that names no format, a file that cannot be written.
void save(const Figure& figure, const std::string& path);

}  // namespace tvx::plot
