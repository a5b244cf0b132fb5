// The sky chart: plain SVG built as text, with labels placed so that none covers another.
#include "reports/sky_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "elements/orbit_model.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

constexpr double kSize = 520.0;       // the square of the chart itself
constexpr double kTitleBand = 30.0;   // above the chart, for the title
constexpr double kSideMargin = 80.0;  // left and right, for labels near the horizon
constexpr double kWidth = kSize + 2 * kSideMargin;
constexpr double kCentreX = kSideMargin + kSize / 2;
constexpr double kCentreY = kTitleBand + kSize / 2;
constexpr double kHorizonRadius = 220.0;
constexpr double kLegendTop = kTitleBand + kSize + 10;
constexpr double kLegendLine = 20.0;
constexpr double kLabelFont = 11.0;
constexpr double kLegendFont = 12.0;
// The width of a glyph of the sans-serif font, as a share of its size (the widest digits).
constexpr double kGlyphWidth = 0.6;
// Colour-blind-safe: a muted palette of nine with black, grey and orange; beyond twelve
// passes the colours repeat with dashed tracks.
constexpr std::array<const char *, 12> kColours = {"#332288", "#117733", "#44aa99", "#88ccee",
                                                   "#ddcc77", "#cc6677", "#aa4499", "#882255",
                                                   "#999933", "#000000", "#777777", "#ee7733"};

struct Point {
    double x, y;
};

struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box &o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool inside(const Box &o) const {
        return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
    }
};

Point project(double azimuth, double elevation) {
    double r = kHorizonRadius * (90.0 - elevation) / 90.0;
    return Point{kCentreX + r * std::sin(azimuth * kDegree),
                 kCentreY - r * std::cos(azimuth * kDegree)};
}

double textWidth(const std::string &text, double size) {
    std::size_t glyphs = 0;
    for (char ch : text)
        glyphs += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;  // UTF-8 lead bytes
    return kGlyphWidth * size * static_cast<double>(glyphs);
}

// Where labels may go, and what they must not cover: every text and mark placed so far.
class LabelPlacer {
  public:
    explicit LabelPlacer(Box area) : area_(area) {}
    void reserve(const Box &b) { taken_.push_back(b); }
    // The first free spot for a w x h box around the anchor, nearest first and, at one
    // distance, the side away from the zenith first (off the track, toward the margin);
    // nothing when every spot is taken (the label is then left out).
    std::optional<Box> place(Point a, double w, double h) {
        double ox = a.x - kCentreX, oy = a.y - kCentreY;
        for (double gap : {5.0, 12.0, 22.0}) {
            std::array<Point, 8> corners = {
                Point{a.x + gap, a.y - h / 2},     Point{a.x - gap - w, a.y - h / 2},
                Point{a.x - w / 2, a.y - gap - h}, Point{a.x - w / 2, a.y + gap},
                Point{a.x + gap, a.y - gap - h},   Point{a.x - gap - w, a.y - gap - h},
                Point{a.x + gap, a.y + gap},       Point{a.x - gap - w, a.y + gap}};
            auto outward = [&](Point c) {
                return (c.x + w / 2 - a.x) * ox + (c.y + h / 2 - a.y) * oy;
            };
            std::stable_sort(corners.begin(), corners.end(),
                             [&](Point p, Point q) { return outward(p) > outward(q); });
            for (Point c : corners) {
                Box b{c.x, c.y, c.x + w, c.y + h};
                // A pixel apart, so that rounding the positions in the SVG cannot make them touch.
                Box spaced{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
                if (b.inside(area_) &&
                    std::none_of(taken_.begin(), taken_.end(),
                                 [&](const Box &t) { return t.overlaps(spaced); })) {
                    taken_.push_back(b);
                    return b;
                }
            }
        }
        return std::nullopt;
    }

  private:
    Box area_;
    std::vector<Box> taken_;
};

// A text standing on the bottom of its box.
void text(std::string &svg, const Box &b, const std::string &cls, const char *colour, double size,
          const std::string &content) {
    svg += fmt::format(
        "<text class=\"{}\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"{:g}\" fill=\"{}\"{}>{}</text>\n",
        cls, b.left, b.bottom, size, colour,
        cls.starts_with("label") ? " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\""
                                 : "",
        xmlEscape(content));
}

Box markBox(Point p, double half) {
    return Box{p.x - half, p.y - half, p.x + half, p.y + half};
}

void grid(std::string &svg, LabelPlacer &placer) {
    svg += fmt::format(
        "<circle class=\"horizon\" cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"#f4f7fb\" "
        "stroke=\"#333\" stroke-width=\"1.5\"/>\n",
        kCentreX, kCentreY, kHorizonRadius);
    for (int el : {30, 60}) {
        double r = kHorizonRadius * (90 - el) / 90.0;
        svg += fmt::format(
            "<circle class=\"ring\" cx=\"{}\" cy=\"{}\" r=\"{:.1f}\" fill=\"none\" "
            "stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n",
            kCentreX, kCentreY, r);
        std::string label = fmt::format("{}\u00b0", el);
        Box b{kCentreX + 3, kCentreY - r - 3 - kLabelFont, 0, kCentreY - r - 3};
        b.right = b.left + textWidth(label, kLabelFont);
        text(svg, b, "ring-label", "#666", kLabelFont, label);
        placer.reserve(b);
    }
    svg += fmt::format(
        "<path d=\"M {0} {1} V {2} M {3} {4} H {5}\" stroke=\"#bbb\" stroke-width=\"0.8\"/>\n",
        kCentreX, kCentreY - kHorizonRadius, kCentreY + kHorizonRadius, kCentreX - kHorizonRadius,
        kCentreY, kCentreX + kHorizonRadius);
    for (auto [letter, azimuth] : {std::pair{"N", 0.0}, {"E", 90.0}, {"S", 180.0}, {"W", 270.0}}) {
        Point p = project(azimuth, -9.0);
        double w = textWidth(letter, 15);
        Box b{p.x - w / 2, p.y - 7.5, p.x + w / 2, p.y + 7.5};
        svg += fmt::format(
            "<text class=\"compass\" x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"15\" "
            "font-weight=\"bold\" text-anchor=\"middle\" dominant-baseline=\"middle\">{}</text>\n",
            p.x, p.y, letter);
        placer.reserve(b);
    }
}

// The shaded ground below a horizon mask, and its outline.
void horizonMask(std::string &svg, const Horizon &h) {
    if (h.mask.empty() || (h.mask.size() == 1 && h.mask.front().elevation == 0.0)) return;
    std::string outline, shade;
    for (int az = 0; az <= 360; ++az) {
        Point p = project(az, h.at(az));
        Point q = project(az, std::max(h.at(az), 0.0));
        outline += fmt::format("{}{:.1f},{:.1f}", az ? " L " : "M ", p.x, p.y);
        shade += fmt::format("{}{:.1f},{:.1f}", az ? " L " : "M ", q.x, q.y);
    }
    // The ring between the horizon circle and the mask, filled by the even-odd rule.
    svg += fmt::format(
        "<path class=\"mask\" d=\"M {0:.1f},{1:.1f} a {2},{2} 0 1,0 0.01,0 Z {3} Z\" "
        "fill=\"#7f7f7f\" fill-opacity=\"0.35\" fill-rule=\"evenodd\" stroke=\"none\"/>\n"
        "<path class=\"mask-line\" d=\"{4}\" fill=\"none\" stroke=\"#555\" "
        "stroke-width=\"1.2\"/>\n",
        kCentreX, kCentreY - kHorizonRadius, kHorizonRadius, shade, outline);
}

// Where the track is at time t, between its samples.
Point trackAt(const std::vector<SkyPoint> &track, UnixTime t) {
    auto after = std::lower_bound(track.begin(), track.end(), t,
                                  [](const SkyPoint &s, UnixTime x) { return s.time < x; });
    if (after == track.begin()) return project(after->azimuth, after->elevation);
    if (after == track.end()) return project(track.back().azimuth, track.back().elevation);
    const SkyPoint &b = *after, &a = *(after - 1);
    Point pa = project(a.azimuth, a.elevation), pb = project(b.azimuth, b.elevation);
    double f = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0.0;
    return Point{pa.x + f * (pb.x - pa.x), pa.y + f * (pb.y - pa.y)};
}

// Short strokes across the track at whole multiples of the tick interval.
std::string ticks(const ChartPass &c, double every) {
    std::string d;
    for (double t = std::ceil(c.pass.aos / every) * every; t < c.pass.los; t += every) {
        Point p = trackAt(c.track, t);
        Point ahead = trackAt(c.track, std::min(t + 5.0, c.pass.los));
        Point behind = trackAt(c.track, std::max(t - 5.0, c.pass.aos));
        double dx = ahead.x - behind.x, dy = ahead.y - behind.y;
        double len = std::hypot(dx, dy);
        if (!(len > 0)) continue;
        double nx = -dy / len * 4, ny = dx / len * 4;
        d +=
            fmt::format("M {:.1f},{:.1f} L {:.1f},{:.1f} ", p.x - nx, p.y - ny, p.x + nx, p.y + ny);
    }
    return d;
}

}  // namespace

double tickInterval(double duration) {
    if (duration <= 40 * 60) return 60;
    if (duration <= 3 * 3600) return 5 * 60;
    if (duration <= 12 * 3600) return 30 * 60;
    if (duration <= 2 * 86400) return 3 * 3600;
    return 86400;
}

namespace {

const char *colourOf(std::size_t n) {
    return kColours[n % kColours.size()];
}

// The track, its ticks and its marks; the marks' boxes are kept free of labels.
void drawPass(std::string &svg, const ChartPass &c, std::size_t n, double tick,
              LabelPlacer &placer) {
    const char *colour = colourOf(n);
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
        "stroke-width=\"2\"{}/>\n",
        points, colour, n / kColours.size() % 2 ? " stroke-dasharray=\"7 4\"" : "");
    if (c.track.empty()) {
        svg += "</g>\n";
        return;
    }
    svg += fmt::format("<path class=\"ticks\" d=\"{}\" stroke=\"{}\" stroke-width=\"1.5\"/>\n",
                       ticks(c, tick), colour);
    Point aos = project(c.track.front().azimuth, c.track.front().elevation);
    Point los = project(c.track.back().azimuth, c.track.back().elevation);
    Point tca = trackAt(c.track, c.pass.tca);
    svg += fmt::format(
        "<circle class=\"aos\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"{}\"/>\n"
        "<rect class=\"los\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"8\" height=\"8\" fill=\"{}\"/>\n"
        "<path class=\"tca\" d=\"M {:.1f},{:.1f} l 5,5 l -5,5 l -5,-5 Z\" fill=\"white\" "
        "stroke=\"{}\" stroke-width=\"1.5\"/>\n</g>\n",
        aos.x, aos.y, colour, los.x - 4, los.y - 4, colour, tca.x, tca.y - 5, colour);
    for (Point p : {aos, los, tca})
        placer.reserve(markBox(p, 5));
}

// A thin line from a mark to its label, when the label had to move away from it.
void leader(std::string &svg, Point anchor, const Box &b, const char *colour) {
    Point near{std::clamp(anchor.x, b.left, b.right), std::clamp(anchor.y, b.top, b.bottom)};
    if (std::hypot(near.x - anchor.x, near.y - anchor.y) < 10.0) return;
    svg += fmt::format(
        "<line class=\"leader\" x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
        "stroke=\"{}\" stroke-width=\"0.7\"/>\n",
        anchor.x, anchor.y, near.x, near.y, colour);
}

// The pass number beside TCA first (it ties the track to the legend), then AOS and LOS times.
void placeLabels(std::string &svg, const std::vector<ChartPass> &passes, const ChartStyle &style,
                 LabelPlacer &placer) {
    for (int kind = 0; kind < 3; ++kind) {
        for (std::size_t n = 0; n < passes.size(); ++n) {
            const ChartPass &c = passes[n];
            if (c.track.empty()) continue;
            const SkyPoint &end = kind == 1 ? c.track.front() : c.track.back();
            Point anchor =
                kind == 0 ? trackAt(c.track, c.pass.tca) : project(end.azimuth, end.elevation);
            std::string content =
                kind == 0 ? std::to_string(n + 1)
                          : style.times.clock(kind == 1 ? c.pass.aos : c.pass.los).substr(0, 5);
            static constexpr const char *kClass[] = {"label number", "label aos", "label los"};
            if (auto box = placer.place(anchor, textWidth(content, kLabelFont), kLabelFont)) {
                leader(svg, anchor, *box, colourOf(n));
                text(svg, *box, kClass[kind], colourOf(n), kLabelFont, content);
            }
        }
    }
}

void legend(std::string &svg, const std::vector<ChartPass> &passes, const ChartStyle &style) {
    for (std::size_t n = 0; n < passes.size(); ++n) {
        const Pass &p = passes[n].pass;
        double y = kLegendTop + kLegendLine * static_cast<double>(n);
        svg += fmt::format(
            "<line x1=\"10\" y1=\"{0:.1f}\" x2=\"34\" y2=\"{0:.1f}\" stroke=\"{1}\" "
            "stroke-width=\"3\"{2}/>\n",
            y + kLegendFont / 2, colourOf(n),
            n / kColours.size() % 2 ? " stroke-dasharray=\"7 4\"" : "");
        std::string line =
            fmt::format("{:>2} {}: AOS {} {}, max {:.1f}\u00b0, LOS {}", n + 1,
                        validUtf8(passes[n].label), style.times.dateTime(p.aos),
                        style.times.zoneName(p.aos), p.maxElevation, style.times.clock(p.los));
        text(svg, Box{40, y, 0, y + kLegendFont}, "legend", "#222", kLegendFont, line);
    }
}

// What the marks mean, on the line below the legend.
void key(std::string &svg, std::size_t lines, double tick) {
    double y = kLegendTop + kLegendLine * static_cast<double>(lines) + 4;
    double mid = y + kLegendFont / 2;
    svg += fmt::format(
        "<circle cx=\"16\" cy=\"{0:.1f}\" r=\"4\" fill=\"#444\"/>\n"
        "<path d=\"M 86,{1:.1f} l 5,5 l -5,5 l -5,-5 Z\" fill=\"white\" stroke=\"#444\" "
        "stroke-width=\"1.5\"/>\n"
        "<rect x=\"232\" y=\"{2:.1f}\" width=\"8\" height=\"8\" fill=\"#444\"/>\n",
        mid, mid - 5, mid - 4);
    std::string every =
        tick < 3600 ? fmt::format("{:g} min", tick / 60) : fmt::format("{:g} h", tick / 3600);
    text(svg, Box{24, y, 0, y + kLegendFont}, "key", "#444", kLegendFont, "AOS");
    text(svg, Box{96, y, 0, y + kLegendFont}, "key", "#444", kLegendFont, "TCA, pass number");
    text(svg, Box{244, y, 0, y + kLegendFont}, "key", "#444", kLegendFont, "LOS");
    text(svg, Box{290, y, 0, y + kLegendFont}, "key", "#444", kLegendFont,
         fmt::format("ticks every {}", every));
}

}  // namespace

std::string skyChartSvg(const std::vector<ChartPass> &passes, const ChartStyle &style) {
    double height = kLegendTop + kLegendLine * static_cast<double>(passes.size() + 1) + 10;
    std::string svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
        "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\">\n"
        "<title>{2}</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
        kWidth, height, xmlEscape(style.title));
    Box titleBox{10, 20 - 14, 10 + textWidth(validUtf8(style.title), 14), 20};
    text(svg, titleBox, "title", "#000", 14, style.title);
    // Labels stay on the chart, above the legend.
    LabelPlacer placer(Box{2, kTitleBand, kWidth - 2, kLegendTop - 4});
    placer.reserve(titleBox);
    grid(svg, placer);
    horizonMask(svg, style.horizon);
    // One tick interval for the chart, from its longest pass.
    double longest = 0.0;
    for (const ChartPass &c : passes)
        longest = std::max(longest, c.pass.duration());
    double tick = tickInterval(longest);
    for (std::size_t i = 0; i < passes.size(); ++i)
        drawPass(svg, passes[i], i, tick, placer);
    placeLabels(svg, passes, style, placer);
    legend(svg, passes, style);
    key(svg, passes.size(), tick);
    svg += "</svg>\n";
    return svg;
}

}  // namespace gstation
