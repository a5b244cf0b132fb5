// What the program writes: the SVG sky chart, JSON and CSV of passes.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue.h"
#include "report.h"
#include "sky_chart.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

struct Fixture : ::testing::Test {
    void SetUp() override {
        sets = builtinCatalogue().sets;
        sets[0].name = "ISS <ZARYA> & \"friends\"";  // names are text, not markup
        result = findPasses(sets, kStation, PassSearch{kFrom, kFrom + 86400.0, 0.0, 2});
        context = ReportContext{&sets, kStation, kFrom, kFrom + 86400.0, 0.0, "test", {}, {}};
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
    std::string svg = skyChartSvg(chart, "Passes & more");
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

TEST_F(SkyChart, EveryTextLiesOnTheChartAndTheTitleCoversNone) {
    std::vector<ChartPass> chart;
    for (const Pass &p : result.passes)  // all of a day: AOS and LOS all round the horizon
        chart.push_back(
            {sets[p.satellite].label(), p, passTrack(sets[p.satellite], kStation, p, 10)});
    std::string title = "Passes over 52.000\u00b0 N, 4.500\u00b0 E, 10 m";
    std::string svg = skyChartSvg(chart, title);
    xmlDoc *doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR);
    ASSERT_NE(doc, nullptr);
    xmlNode *root = xmlDocGetRootElement(doc);
    double width = 0, height = 0;
    {
        xmlChar *w = xmlGetProp(root, reinterpret_cast<const xmlChar *>("width"));
        xmlChar *h = xmlGetProp(root, reinterpret_cast<const xmlChar *>("height"));
        width = std::atof(reinterpret_cast<const char *>(w));
        height = std::atof(reinterpret_cast<const char *>(h));
        xmlFree(w);
        xmlFree(h);
    }
    std::vector<TextBox> boxes;
    collectText(root, boxes);
    xmlFreeDoc(doc);
    auto titleBox =
        std::find_if(boxes.begin(), boxes.end(), [&](const TextBox &b) { return b.text == title; });
    ASSERT_NE(titleBox, boxes.end());
    for (const TextBox &b : boxes) {
        EXPECT_GE(b.left, 0.0) << b.text;
        EXPECT_LE(b.right, width) << b.text;
        EXPECT_GE(b.top, 0.0) << b.text;
        EXPECT_LE(b.bottom, height) << b.text;
        if (&b == &*titleBox) continue;
        bool overlaps = b.left < titleBox->right && titleBox->left < b.right &&
                        b.top < titleBox->bottom && titleBox->top < b.bottom;
        EXPECT_FALSE(overlaps) << "the title covers '" << b.text << "'";
    }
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

TEST(Format, DurationsAndStations) {
    EXPECT_EQ(formatDuration(59.6), " 1:00");
    EXPECT_EQ(formatDuration(754), "12:34");
    EXPECT_EQ(formatDuration(3723), "1:02:03");
    EXPECT_EQ(describeStation(Station{-33.5, -70.25, 500}),
              "33.500\u00b0 S, 70.250\u00b0 W, 500 m");
}

}  // namespace
}  // namespace gstation
