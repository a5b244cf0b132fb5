// The sky chart: plain SVG built as text.
#include "sky_chart.h"

#include <fmt/format.h>
#include <array>
#include <cmath>

namespace gstation {
namespace {

constexpr double kSize = 520.0;       // the square of the chart itself
constexpr double kTitleBand = 30.0;   // above the chart, for the title
constexpr double kSideMargin = 80.0;  // left and right, for AOS/LOS times near the horizon
constexpr double kWidth = kSize + 2 * kSideMargin;
constexpr double kCentreX = kSideMargin + kSize / 2;
constexpr double kCentreY = kTitleBand + kSize / 2;
constexpr double kHorizonRadius = 220.0;
constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr std::array<const char *, 6> kColours = {"#d62728", "#1f77b4", "#2ca02c",
                                                  "#9467bd", "#ff7f0e", "#17becf"};

struct Point {
    double x, y;
};

Point project(double azimuth, double elevation) {
    double r = kHorizonRadius * (90.0 - elevation) / 90.0;
    return Point{kCentreX + r * std::sin(azimuth * kDegree),
                 kCentreY - r * std::cos(azimuth * kDegree)};
}

void grid(std::string &svg) {
    svg += fmt::format(
        "<circle class=\"horizon\" cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"#f4f7fb\" "
        "stroke=\"#333\" stroke-width=\"1.5\"/>\n",
        kCentreX, kCentreY, kHorizonRadius);
    for (int el : {30, 60}) {
        svg += fmt::format(
            "<circle class=\"ring\" cx=\"{}\" cy=\"{}\" r=\"{:.1f}\" fill=\"none\" "
            "stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n",
            kCentreX, kCentreY, kHorizonRadius * (90 - el) / 90.0);
        svg += fmt::format(
            "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" fill=\"#666\">{}&#176;</text>\n",
            kCentreX + 3, kCentreY - kHorizonRadius * (90 - el) / 90.0 - 3, el);
    }
    svg += fmt::format(
        "<path d=\"M {0} {1} V {2} M {3} {4} H {5}\" stroke=\"#bbb\" stroke-width=\"0.8\"/>\n",
        kCentreX, kCentreY - kHorizonRadius, kCentreY + kHorizonRadius, kCentreX - kHorizonRadius,
        kCentreY, kCentreX + kHorizonRadius);
    struct Mark {
        const char *text;
        double azimuth;
    };
    for (Mark m : {Mark{"N", 0}, Mark{"E", 90}, Mark{"S", 180}, Mark{"W", 270}}) {
        Point p = project(m.azimuth, -9.0);
        svg += fmt::format(
            "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"15\" font-weight=\"bold\" "
            "text-anchor=\"middle\" dominant-baseline=\"middle\">{}</text>\n",
            p.x, p.y, m.text);
    }
}

void track(std::string &svg, const ChartPass &c, std::size_t n) {
    const char *colour = kColours[n % kColours.size()];
    std::string points;
    for (const SkyPoint &s : c.track) {
        Point p = project(s.azimuth, s.elevation);
        points += fmt::format("{}{:.1f},{:.1f}", points.empty() ? "" : " ", p.x, p.y);
    }
    std::string label = xmlEscape(c.label);
    svg += fmt::format("<g class=\"pass\" data-satellite=\"{}\" data-aos=\"{}\">\n", label,
                       formatIso(c.pass.aos));
    svg += fmt::format(
        "<polyline class=\"track\" points=\"{}\" fill=\"none\" stroke=\"{}\" "
        "stroke-width=\"2\"/>\n",
        points, colour);
    if (c.track.empty()) {
        svg += "</g>\n";
        return;
    }
    Point aos = project(c.track.front().azimuth, c.track.front().elevation);
    Point los = project(c.track.back().azimuth, c.track.back().elevation);
    svg += fmt::format(
        "<circle class=\"aos\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"{}\"/>\n"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" fill=\"{}\">AOS {}</text>\n",
        aos.x, aos.y, colour, aos.x + 6, aos.y - 6, colour, formatClock(c.pass.aos));
    svg += fmt::format(
        "<rect class=\"los\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"8\" height=\"8\" fill=\"{}\"/>\n"
        "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"11\" fill=\"{}\">LOS {}</text>\n",
        los.x - 4, los.y - 4, colour, los.x + 6, los.y + 14, colour, formatClock(c.pass.los));
    svg += "</g>\n";
}

}  // namespace

std::string xmlEscape(const std::string &text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        }
    }
    return out;
}

std::string skyChartSvg(const std::vector<ChartPass> &passes, const std::string &title) {
    double height = kTitleBand + kSize + 22.0 * static_cast<double>(passes.size()) + 30;
    std::string svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
        "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\">\n"
        "<title>{2}</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"10\" y=\"20\" font-size=\"14\">{2}</text>\n",
        kWidth, height, xmlEscape(title));
    grid(svg);
    for (std::size_t i = 0; i < passes.size(); ++i)
        track(svg, passes[i], i);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Pass &p = passes[i].pass;
        svg += fmt::format(
            "<text class=\"legend\" x=\"10\" y=\"{:.0f}\" font-size=\"12\" fill=\"{}\">{}: "
            "AOS {} UTC, max {:.1f}&#176;, LOS {}</text>\n",
            kTitleBand + kSize + 10 + 22.0 * static_cast<double>(i), kColours[i % kColours.size()],
            xmlEscape(passes[i].label), formatUtc(p.aos), p.maxElevation, formatClock(p.los));
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace gstation
