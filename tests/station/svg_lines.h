// The straight lines of an SVG that cairo drew ("M x y L x y" paths), with their stroke
// colour, so that a test can find where a level was drawn.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tvx::test {

struct SvgLine {
    double x0, y0, x1, y1;
    std::string stroke;  // as cairo writes it: rgb(80%,12%,12%)
};

inline std::vector<SvgLine> svg_lines(const std::string& svg) {
    std::vector<SvgLine> out;
    for (std::size_t at = svg.find("<path"); at != std::string::npos;
         at = svg.find("<path", at + 1)) {
        const std::size_t end = svg.find("/>", at);
        const std::string tag = svg.substr(at, end - at);
        const std::size_t d = tag.find(" d=\"");
        const std::size_t s = tag.find("stroke:rgb(");
        if (d == std::string::npos || s == std::string::npos) continue;
        SvgLine l{};
        char tail = 0;
        if (std::sscanf(tag.c_str() + d + 4, "M %lf %lf L %lf %lf %c", &l.x0, &l.y0, &l.x1, &l.y1,
                        &tail) != 5 ||
            tail != '"')
            continue;
        l.stroke = tag.substr(s + 7, tag.find(')', s) - s - 6);
        out.push_back(l);
    }
    return out;
}

// How cairo names a colour of the palette in SVG.
inline std::string svg_rgb(double r, double g, double b) {
    char buf[64];
    const auto pct = [](double v) { return static_cast<int>(v * 100 + 0.5); };
    std::snprintf(buf, sizeof buf, "rgb(%d%%,%d%%,%d%%)", pct(r), pct(g), pct(b));
    return buf;
}

}  // namespace tvx::test
