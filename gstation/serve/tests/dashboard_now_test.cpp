// The dashboard's endpoints without sockets: /api/now written straight as text is the
// document the reports' JSON tree makes, every number the same double; /api/passes hands the
// same body to every request for the same window.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "elements/catalogue.h"
#include "elements/tle.h"
#include "elements/utc_time.h"
#include "prediction/look.h"
#include "reports/report.h"
#include "serve/dashboard_api.h"

namespace gstation {
namespace {

constexpr Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

// The 979 shared sets, or the built-in ones when the shared data is missing.
std::vector<ElementSet> manySets() {
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ElementSet> sets = parseElementSets(text.str(), path).sets;
    return sets.size() > 10 ? sets : builtinCatalogue().sets;
}

// /api/now as it was made before: the reports' tree with the present's three fields.
std::string treeAnswer(const DashboardSource &source, UnixTime t) {
    std::vector<Look> looks;
    for (std::size_t i = 0; i < source.sets.size(); ++i)
        looks.push_back(lookAt(source.sets[i], i, source.station, t, std::nullopt));
    ReportContext ctx;
    ctx.sets = &source.sets;
    ctx.station = source.station;
    ctx.from = ctx.to = t;
    ctx.source = source.source;
    nlohmann::json j = lookJson(ctx, looks, subSolarPoint(source.station, t));
    j["unix_time"] = t;
    j["speed"] = source.speed;
    j["simulated"] = source.simulated;
    return j.dump();
}

// A JSON text cut into its numbers and what lies between them, each number as the bits of
// the double it reads as (-0.0 apart from 0.0, "1e+23" the same as "9.999999999999999e+22").
// Digits inside strings are cut the same way in both texts, so they compare as text.
std::vector<std::string> tokensOf(const std::string &text) {
    std::vector<std::string> tokens(1);
    for (std::size_t i = 0; i < text.size();) {
        const bool starts = (text[i] == '-' || (text[i] >= '0' && text[i] <= '9'));
        double x = 0.0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), x);
        if (!starts || ec != std::errc()) {
            tokens.back() += text[i++];
            continue;
        }
        tokens.push_back(fmt::format("#{:x}", std::bit_cast<std::uint64_t>(x)));
        tokens.emplace_back();
        i = static_cast<std::size_t>(end - text.data());
    }
    return tokens;
}

// The same keys in the same order, the same texts, and every number the same double.
void expectSameDocument(const std::string &written, const std::string &tree) {
    EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(tree));
    const std::vector<std::string> a = tokensOf(written), b = tokensOf(tree);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "token " << i;
}

TEST(DashboardApi, NowTextIsTheTreeDocumentValueForValue) {
    std::vector<ElementSet> sets = manySets();
    ASSERT_GE(sets.size(), 6u);
    // Names that must be escaped, or repaired as the tree repairs them.
    sets[0].name = "QUOTE \"A\" \\ TAB\t";
    sets[1].name = "BAD \xff\xfe UTF-8";
    sets[2].name = "CONTROL \x01\x1f";
    struct Case {
        UnixTime t;
        double speed;
        bool simulated;
        std::string source;
    } cases[] = {
        {kFrom, 1.0, false, "built-in"},
        {kFrom + 0.25, 60.0, true, "a \"file\"\n.tle"},
        {kFrom + 3 * 86400.0 + 1234.5678, 0.5, false, ""},
        {kFrom - 400 * 86400.0, 1.0, false, "old"},  // far from every epoch
    };
    for (const Case &c : cases) {
        UnixTime now = c.t;
        DashboardSource source{sets,    kStation,   c.source, [&now] { return now; },
                               c.speed, c.simulated};
        DashboardApi api(source);
        ApiAnswer a = api.now({});
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.contentType, "application/json");
        SCOPED_TRACE(formatIso(c.t));
        expectSameDocument(a.body, treeAnswer(source, c.t));
        // One satellite: the same document with its entry alone.
        std::string catalog = std::to_string(sets[5].catalogNumber);
        nlohmann::json one = nlohmann::json::parse(api.now({{"catalog", catalog}}).body);
        nlohmann::json all = nlohmann::json::parse(a.body);
        ASSERT_EQ(one["satellites"].size(), 1u);
        EXPECT_EQ(one["satellites"][0], all["satellites"][5]);
    }
}

TEST(DashboardApi, PassesOfOneWindowShareOneBody) {
    Catalogue cat = builtinCatalogue();
    DashboardSource source{cat.sets, kStation, cat.source, [] { return kFrom + 30.0; }, 1.0, false};
    DashboardApi api(source);
    ApiAnswer first = api.passes({{"hours", "6"}});
    ApiAnswer again = api.passes({{"hours", "6"}});
    ASSERT_TRUE(first.sharedBody);
    EXPECT_EQ(first.sharedBody.get(), again.sharedBody.get());  // no copy
    nlohmann::json j = nlohmann::json::parse(*first.sharedBody);
    EXPECT_EQ(j["from"], "2018-01-21T00:00:00Z");
    EXPECT_FALSE(j["passes"].empty());
    ApiAnswer other = api.passes({{"hours", "3"}});
    ASSERT_TRUE(other.sharedBody);
    EXPECT_NE(*other.sharedBody, *first.sharedBody);
}

}  // namespace
}  // namespace gstation
