// What the program writes: the SVG sky chart, JSON and CSV of passes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "elements/catalogue.h"
#include "reports/report.h"
#include "reports/sky_chart.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

struct Fixture : ::testing::Test {
    void SetUp() override {
        sets = builtinCatalogue().sets;
        sets[0].name = "ISS <ZARYA> & \"friends\"";  // names are text, not markup
        result = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 2});
        context = ReportContext{&sets, kStation, kFrom, kFrom + 86400.0, 0.0, "test", {}, {}, {},
                                {},    {},       false};
    }
    std::vector<ElementSet> sets;
    PassResult result;
    ReportContext context;
};

std::size_t countElements(xmlNode *node, const std::string &name, const std::string &cls) {
    std::size_t n = 0;
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char *>(node->name)) {
            xmlChar *c = xmlGetProp(node, reinterpret_cast<const xmlChar *>("class"));
            if (c && cls == reinterpret_cast<const char *>(c)) ++n;
            xmlFree(c);
        }
        n += countElements(node->children, name, cls);
    }
    return n;
}

using SkyChart = Fixture;

TEST_F(SkyChart, ParsesAsXmlWithOneTrackPerPass) {
    std::vector<ChartPass> chart;
    for (const Pass &p : result.passes) {
        if (chart.size() == 5 && p.satellite != 0) continue;
        chart.push_back(
            {sets[p.satellite].label(), p, passTrack(sets[p.satellite], kStation, p, 10)});
        if (chart.size() == 6) break;
    }
    ASSERT_EQ(chart.size(), 6u);
    std::string svg = skyChartSvg(chart, ChartStyle{"Passes & more", {}, {}});
    xmlDoc *doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr) << svg;
    xmlNode *root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "svg");
    EXPECT_EQ(countElements(root, "polyline", "track"), chart.size());
    EXPECT_EQ(countElements(root, "circle", "aos"), chart.size());
    EXPECT_EQ(countElements(root, "rect", "los"), chart.size());
    EXPECT_EQ(countElements(root, "circle", "ring"), 2u);
    EXPECT_EQ(countElements(root, "circle", "horizon"), 1u);
    xmlFreeDoc(doc);
}

// A text's box on the chart, from its position, size, anchor and length (a sans-serif
// glyph is taken as 0.6 of the font size wide, about the widest digits).
struct TextBox {
    double left, top, right, bottom;
    std::string text;
};
void collectText(xmlNode *node, std::vector<TextBox> &boxes) {
    auto number = [](xmlNode *n, const char *name) {
        xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
        double x = v ? std::atof(reinterpret_cast<const char *>(v)) : 0.0;
        xmlFree(v);
        return x;
    };
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE &&
            std::string("text") == reinterpret_cast<const char *>(node->name)) {
            xmlChar *content = xmlNodeGetContent(node);
            std::string text = reinterpret_cast<const char *>(content);
            xmlFree(content);
            std::size_t glyphs = 0;
            for (char ch : text)
                glyphs += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;  // UTF-8 lead bytes
            double size = number(node, "font-size");
            double width = 0.6 * size * static_cast<double>(glyphs);
            xmlChar *anchor = xmlGetProp(node, reinterpret_cast<const xmlChar *>("text-anchor"));
            bool middle = anchor && std::string("middle") == reinterpret_cast<const char *>(anchor);
            xmlFree(anchor);
            double left = number(node, "x") - (middle ? width / 2 : 0.0);
            double base = number(node, "y");
            // "middle" texts are centred on y as well; others stand on it.
            double top = middle ? base - size / 2 : base - size;
            boxes.push_back({left, top, left + width, top + size, text});
        }
        collectText(node->children, boxes);
    }
}

// The marks of AOS (circle) and LOS (square) as boxes, which no label may cover.
void collectMarks(xmlNode *node, std::vector<TextBox> &boxes) {
    auto number = [](xmlNode *n, const char *name) {
        xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(name));
        double x = v ? std::atof(reinterpret_cast<const char *>(v)) : 0.0;
        xmlFree(v);
        return x;
    };
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            std::string name = reinterpret_cast<const char *>(node->name);
            xmlChar *c = xmlGetProp(node, reinterpret_cast<const xmlChar *>("class"));
            std::string cls = c ? reinterpret_cast<const char *>(c) : "";
            xmlFree(c);
            if (name == "circle" && cls == "aos") {
                double x = number(node, "cx"), y = number(node, "cy"), r = number(node, "r");
                boxes.push_back({x - r, y - r, x + r, y + r, "AOS mark"});
            } else if (name == "rect" && cls == "los") {
                double x = number(node, "x"), y = number(node, "y");
                boxes.push_back(
                    {x, y, x + number(node, "width"), y + number(node, "height"), "LOS mark"});
            }
        }
        collectMarks(node->children, boxes);
    }
}

struct ChartLayout {
    double width = 0, height = 0;
    std::vector<TextBox> texts, marks;
};

ChartLayout layoutOf(const std::string &svg) {
    ChartLayout out;
    xmlDoc *doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR);
    EXPECT_NE(doc, nullptr);
    if (!doc) return out;
    xmlNode *root = xmlDocGetRootElement(doc);
    for (auto [name, value] : {std::pair{"width", &out.width}, {"height", &out.height}}) {
        xmlChar *v = xmlGetProp(root, reinterpret_cast<const xmlChar *>(name));
        *value = std::atof(reinterpret_cast<const char *>(v));
        xmlFree(v);
    }
    collectText(root, out.texts);
    collectMarks(root, out.marks);
    xmlFreeDoc(doc);
    return out;
}

bool overlap(const TextBox &a, const TextBox &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<ChartPass> firstPasses(const std::vector<ElementSet> &sets, const PassResult &r,
                                   std::size_t count) {
    std::vector<ChartPass> chart;
    for (std::size_t i = 0; i < r.passes.size() && i < count; ++i) {
        const Pass &p = r.passes[i];
        chart.push_back(
            {sets[p.satellite].label(), p, passTrack(sets[p.satellite], kStation, p, 10)});
    }
    return chart;
}

// Labels go where they cover no other text (title, compass letters, ring labels, other labels,
// the legend) and no AOS or LOS mark, and stay on the chart; with a day of passes (about 90)
// crowding the horizon, some are left out rather than piled up.
TEST_F(SkyChart, NoTwoTextsOverlapAndEveryTextLiesOnTheChart) {
    for (std::size_t count : {1u, 6u, 30u, 1000u}) {
        std::string title = "Passes over 52.000\u00b0 N, 4.500\u00b0 E, 10 m";
        ChartLayout l = layoutOf(skyChartSvg(firstPasses(sets, result, count), {title, {}, {}}));
        ASSERT_FALSE(l.texts.empty());
        for (std::size_t i = 0; i < l.texts.size(); ++i) {
            const TextBox &b = l.texts[i];
            EXPECT_GE(b.left, 0.0) << b.text;
            EXPECT_LE(b.right, l.width) << b.text;
            EXPECT_GE(b.top, 0.0) << b.text;
            EXPECT_LE(b.bottom, l.height) << b.text;
            for (std::size_t j = i + 1; j < l.texts.size(); ++j) {
                EXPECT_FALSE(overlap(b, l.texts[j]))
                    << count << " passes: '" << b.text << "' and '" << l.texts[j].text << "'";
            }
            for (const TextBox &m : l.marks)
                EXPECT_FALSE(overlap(b, m)) << count << " passes: '" << b.text << "' covers a mark";
        }
    }
}

// One pass has room for all its labels: its number beside TCA, AOS and LOS to the minute.
TEST_F(SkyChart, OnePassHasEveryLabel) {
    std::vector<ChartPass> chart = firstPasses(sets, result, 1);
    ChartLayout l = layoutOf(skyChartSvg(chart, {"t", {}, {}}));
    std::vector<std::string> texts;
    for (const TextBox &b : l.texts)
        texts.push_back(b.text);
    for (std::string want : {std::string("1"), formatClock(chart[0].pass.aos).substr(0, 5),
                             formatClock(chart[0].pass.los).substr(0, 5)}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    }
}

// The attribute of every element of a class, in document order.
void collectAttribute(xmlNode *node, const std::string &cls, const char *attribute,
                      std::vector<std::string> &out) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            xmlChar *c = xmlGetProp(node, reinterpret_cast<const xmlChar *>("class"));
            if (c && cls == reinterpret_cast<const char *>(c)) {
                xmlChar *v = xmlGetProp(node, reinterpret_cast<const xmlChar *>(attribute));
                out.push_back(v ? reinterpret_cast<const char *>(v) : "");
                xmlFree(v);
            }
            xmlFree(c);
        }
        collectAttribute(node->children, cls, attribute, out);
    }
}

std::vector<std::string> attributes(const std::string &svg, const std::string &cls,
                                    const char *attribute) {
    xmlDoc *doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR);
    std::vector<std::string> out;
    EXPECT_NE(doc, nullptr) << svg.substr(0, 400);
    if (!doc) return out;
    collectAttribute(xmlDocGetRootElement(doc), cls, attribute, out);
    xmlFreeDoc(doc);
    return out;
}

TEST_F(SkyChart, TwelvePassesHaveTwelveColours) {
    std::string svg = skyChartSvg(firstPasses(sets, result, 12), {"t", {}, {}});
    std::vector<std::string> colours = attributes(svg, "track", "stroke");
    ASSERT_EQ(colours.size(), 12u);
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()), colours.end());
}

// A tick at every whole minute between AOS and LOS of a low pass.
TEST_F(SkyChart, TicksEveryMinuteAlongALowPass) {
    std::vector<ChartPass> chart = firstPasses(sets, result, 1);
    const Pass &p = chart[0].pass;
    std::vector<std::string> ticks = attributes(skyChartSvg(chart, {"t", {}, {}}), "ticks", "d");
    ASSERT_EQ(ticks.size(), 1u);
    auto strokes = static_cast<std::size_t>(std::count(ticks[0].begin(), ticks[0].end(), 'M'));
    auto minutes = static_cast<std::size_t>(std::floor(p.los / 60) - std::ceil(p.aos / 60) + 1);
    EXPECT_EQ(strokes, minutes);
    EXPECT_EQ(tickInterval(10 * 60), 60.0);
    EXPECT_GT(tickInterval(6 * 3600), 60.0);
}

TEST_F(SkyChart, AHorizonMaskIsDrawnOnlyWhenGiven) {
    std::vector<ChartPass> chart = firstPasses(sets, result, 2);
    Horizon mask = Horizon::sorted({{0, 5}, {90, 20}, {200, 10}});
    EXPECT_EQ(attributes(skyChartSvg(chart, {"t", {}, mask}), "mask", "d").size(), 1u);
    EXPECT_TRUE(attributes(skyChartSvg(chart, {"t", {}, {}}), "mask", "d").empty());
    EXPECT_TRUE(
        attributes(skyChartSvg(chart, {"t", {}, Horizon::constant(0)}), "mask", "d").empty());
}

// Names from a hostile file: control bytes, a Latin-1 byte, markup. The chart stays valid XML.
TEST_F(SkyChart, HostileNamesKeepTheChartValid) {
    std::vector<ChartPass> chart = firstPasses(sets, result, 3);
    chart[0].label = std::string("NUL\0ESC\x1b[31m", 11);
    chart[1].label = "caf\xe9 <b>&";
    chart[2].label = "\xc2\x9b\xff";
    std::vector<std::string> names =
        attributes(skyChartSvg(chart, {"t\x01", {}, {}}), "pass", "data-satellite");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1], "caf\xef\xbf\xbd <b>&");
}

TEST_F(SkyChart, TrackRunsFromAosToLosInsideTheHorizon) {
    const Pass &p = result.passes.front();
    std::vector<SkyPoint> track = passTrack(sets[p.satellite], kStation, p, 10);
    ASSERT_EQ(track.size(), static_cast<std::size_t>(std::ceil(p.duration() / 10)) + 1);
    EXPECT_EQ(track.front().time, p.aos);
    EXPECT_EQ(track.back().time, p.los);
    EXPECT_NEAR(track.front().azimuth, p.aosAzimuth, 1e-9);
    for (const SkyPoint &s : track) {
        EXPECT_GE(s.elevation, 0.0);
        EXPECT_LE(s.elevation, p.maxElevation + 1e-6);
    }
}

using PassReport = Fixture;

TEST_F(PassReport, JsonRoundTrip) {
    nlohmann::json j = nlohmann::json::parse(passJson(context, result).dump());
    ASSERT_EQ(j.at("passes").size(), result.passes.size());
    for (std::size_t i = 0; i < result.passes.size(); ++i) {
        Pass back = passFromJson(context, j["passes"][i]);
        Pass want = result.passes[i];
        // Times travel to the second.
        for (auto field : {&Pass::aos, &Pass::tca, &Pass::los}) {
            EXPECT_NEAR(back.*field, want.*field, 0.5);
            back.*field = want.*field;
        }
        EXPECT_EQ(back, want);
    }
    EXPECT_EQ(j["passes"][0]["satellite"], sets[result.passes[0].satellite].label());
    ASSERT_EQ(j.at("no_crossings").size(), 1u);
    EXPECT_TRUE(j["no_crossings"][0]["always_up"].get<bool>());
}

TEST_F(PassReport, CsvHasOneRowPerPassAndQuotesNames) {
    std::string csv = passCsv(context, result);
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')),
              result.passes.size() + 1);
    ElementSet named = sets[0];
    named.name = "A, \"B\"";
    std::vector<ElementSet> one{named};
    ReportContext c = context;
    c.sets = &one;
    PassResult r;
    r.passes.push_back(result.passes.front());
    r.passes.back().satellite = 0;
    EXPECT_NE(passCsv(c, r).find("\"A, \"\"B\"\"\",25544,"), std::string::npos);
}

// The rows of a table that describe passes (they start with the pass's number).
std::vector<std::string> passRows(const std::string &table) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = table.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = table.substr(at, end - at);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])))
            rows.push_back(line);
    }
    return rows;
}

TEST_F(PassReport, TableNumbersRowsAndShowsCatalogNumbers) {
    std::string table = passTable(context, result);
    std::vector<std::string> rows = passRows(table);
    ASSERT_EQ(rows.size(), result.passes.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ElementSet &s = sets[result.passes[i].satellite];
        EXPECT_EQ(std::stoul(rows[i]), i + 1) << rows[i];
        std::string catalog = fmt::format(" {} ", s.catalogNumber);
        EXPECT_NE(rows[i].find(catalog), std::string::npos) << rows[i];
    }
    EXPECT_EQ(catalogText(270002), "270002");  // the number, not its alpha-5 form
    EXPECT_EQ(catalogText(123456789), "123456789");
    EXPECT_EQ(catalogText(25544), "25544");
}

// A pass under way when the window opens or still up when it closes is marked in the table
// (with a note) and in the CSV; a TCA or LOS on a later date than its AOS carries its date.
TEST_F(PassReport, CutPassesAndLaterDatesAreShown) {
    PassResult r;
    Pass p = result.passes.front();
    p.satellite = 1;
    p.aos = kFrom - 600;  // 2018-01-20 23:50
    p.tca = kFrom - 60;
    p.los = kFrom + 2 * 86400.0 + 300;  // 2018-01-23 00:05, a high orbit
    p.risesBeforeWindow = p.setsAfterWindow = true;
    r.passes.push_back(p);
    r.passes.push_back(result.passes.back());
    std::string table = passTable(context, r);
    std::vector<std::string> rows = passRows(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find("2018-01-20 23:50:00<"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(" 01-23 00:05:00>"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("23:59:00 "), std::string::npos) << rows[0];  // TCA: the AOS's date
    EXPECT_EQ(rows[1].find('<'), std::string::npos) << rows[1];
    EXPECT_NE(table.find("< rose before the window opened"), std::string::npos);
    EXPECT_NE(table.find("> still up when the window closes"), std::string::npos);
    std::string csv = passCsv(context, r);
    EXPECT_NE(csv.find(",rises_before_window,sets_after_window"), std::string::npos);
    EXPECT_NE(csv.find(",0,1,1\n"), std::string::npos) << csv;
}

// No control byte of a name reaches a table or a CSV raw; JSON stays valid with any bytes.
TEST_F(PassReport, HostileNamesAreEscapedInEveryFormat) {
    sets[0].name = std::string("\x1b]0;owned\x07\x1b[2J\0caf\xe9", 20);
    context.source = "dir\x1b[31m/file\xff.tle";
    PassResult r;
    r.passes.push_back(result.passes.front());
    r.passes.back().satellite = 0;
    r.steady.push_back({0, 0, true, 10, 20});
    std::vector<PassDetails> details{passDetails(sets[0], kStation, r.passes[0], {145.8, {}})};
    for (const std::string &text : {passTable(context, r), passTable(context, r, details),
                                    passCsv(context, r, details), trackCsv(context, {})}) {
        for (char ch : text) {
            auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte >= 0x20 || ch == '\n') << "byte " << int(byte) << " in " << text;
        }
    }
    EXPECT_NE(passTable(context, r).find("\\x1b]0;owned\\x07"), std::string::npos);
    nlohmann::json j = nlohmann::json::parse(jsonText(passJson(context, r, details)));
    EXPECT_EQ(j["passes"][0]["satellite"].get<std::string>().substr(0, 1), "\x1b");
    EXPECT_NE(j["source"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
}

TEST_F(PassReport, DetailsBecomeColumnsAndFields) {
    std::vector<PassDetails> details;
    for (const Pass &p : result.passes)
        details.push_back(passDetails(sets[p.satellite], kStation, p, {145.8, 435.0}));
    context.radio = {145.8, 435.0};
    std::string table = passTable(context, result, details);
    EXPECT_NE(table.find("Sun el"), std::string::npos);
    EXPECT_NE(table.find("Listen AOS"), std::string::npos);
    EXPECT_NE(table.find("Transmit LOS"), std::string::npos);
    // The frequencies to dial: listen above the downlink by the shift received, transmit
    // below the uplink by the shift the satellite receives (rising, both shifts are up).
    const PassDetails &first = details.front();
    ASSERT_GT(first.uplink->aos, 0.0);
    EXPECT_NE(table.find(fmt::format("{:.6f} {:+7.0f}", 145.8 + first.downlink->aos / 1e6,
                                     first.downlink->aos)),
              std::string::npos)
        << table;
    EXPECT_NE(table.find(fmt::format("{:.6f} {:+7.0f}", 435.0 - first.uplink->aos / 1e6,
                                     first.uplink->aos)),
              std::string::npos)
        << table;
    nlohmann::json j = passJson(context, result, details);
    for (std::size_t i = 0; i < details.size(); ++i) {
        const nlohmann::json &p = j["passes"][i];
        EXPECT_EQ(p["downlink_doppler_hz"]["aos"].get<double>(), details[i].downlink->aos);
        EXPECT_EQ(p["visible_from"].is_null(), !details[i].visibleFrom);
    }
    // From the present, each row says how soon its pass starts.
    EXPECT_EQ(table.find("Starts"), std::string::npos);
    context.countdown = true;
    context.from = result.passes.front().aos - 56 * 60;
    const std::string counted = passTable(context, result, details);
    EXPECT_NE(counted.find("Starts"), std::string::npos);
    EXPECT_NE(counted.find(" in 00:56 "), std::string::npos) << counted;
    std::string csv = passCsv(context, result, details);
    std::string header = csv.substr(0, csv.find('\n'));
    auto columns = std::count(header.begin(), header.end(), ',');
    std::size_t at = header.size() + 1;
    for (std::size_t end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string row = csv.substr(at, end - at);
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), columns) << row;
    }
}

TEST(Format, DurationsAndStations) {
    EXPECT_EQ(formatDuration(59.6), " 1:00");
    EXPECT_EQ(formatDuration(754), "12:34");
    EXPECT_EQ(formatDuration(3723), "1:02:03");
    EXPECT_EQ(describeStation(Station{-33.5, -70.25, 500}),
              "33.500\u00b0 S, 70.250\u00b0 W, 500 m");
}

}  // namespace
}  // namespace gstation

namespace gstation {
namespace {

// A window that opens now counts down to each AOS in whole minutes, rounded up, and says
// "now" of a pass under way; a window given by date has no countdown.
TEST(Countdown, TheTableCountsDownToEachAos) {
    EXPECT_EQ(countdownText(56 * 60), "in 00:56");
    EXPECT_EQ(countdownText(56 * 60 - 59), "in 00:56");
    EXPECT_EQ(countdownText(1), "in 00:01");
    EXPECT_EQ(countdownText(26 * 3600 + 5 * 60), "in 26:05");
    EXPECT_EQ(countdownText(0), "now");
    EXPECT_EQ(countdownText(-300), "now");
}

}  // namespace
}  // namespace gstation
