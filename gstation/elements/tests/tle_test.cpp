// Parsing of two-line element sets: fields, checksums, the epoch year rule and errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "elements/tle.h"

namespace gstation {
namespace {

const std::string kIss1 = "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992";
const std::string kIss2 = "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614";
const std::string kNoaa1 = "1 33591U 09005A   18020.91958580  .00000107  00000-0  83477-4 0  9992";
const std::string kNoaa2 = "2 33591  99.1238 356.1693 0014450  24.0615 336.1228 14.12247534461122";

// Replaces one character (column counted from 1) and puts the checksum right again.
std::string withChar(std::string line, int column, char ch) {
    line[static_cast<std::size_t>(column - 1)] = ch;
    line[68] = static_cast<char>('0' + lineChecksum(line));
    return line;
}

// Replaces the text from a column on and puts the checksum right again.
std::string withText(std::string line, int column, const std::string &text) {
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return withChar(line, column, text[0]);
}

TEST(ElementLines, ValidSetGivesEveryField) {
    ElementSet s;
    ParseError e;
    ASSERT_TRUE(parseElementLines(kIss1, kIss2, s, e)) << e.message;
    EXPECT_EQ(s.catalogNumber, 25544);
    EXPECT_EQ(s.epochYear, 2018);
    EXPECT_DOUBLE_EQ(s.epochDay, 20.89808844);
    EXPECT_DOUBLE_EQ(s.meanMotionDot2, 0.00002078);
    EXPECT_DOUBLE_EQ(s.meanMotionDdot6, 0.0);
    EXPECT_DOUBLE_EQ(s.bstar, 0.38550e-4);
    EXPECT_DOUBLE_EQ(s.inclination, 51.6424);
    EXPECT_DOUBLE_EQ(s.ascendingNode, 32.9776);
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.0003646);
    EXPECT_DOUBLE_EQ(s.argumentOfPerigee, 28.7227);
    EXPECT_DOUBLE_EQ(s.meanAnomaly, 39.5332);
    EXPECT_DOUBLE_EQ(s.meanMotion, 15.54190080);
    EXPECT_EQ(s.revolutionNumber, 9561);
    EXPECT_EQ(s.label(), "25544");
}

TEST(ElementLines, ImpliedPointsAndSigns) {
    // Negative derivative, negative exponent fields, a six-digit-wide revolution number.
    std::string l1 = "1 16925U 86065D   06151.67415771  .02550794 -30915-6  18784-3 0  4486";
    std::string l2 = "2 16925  62.0906 295.0239 5596327 245.1593  47.9690  4.88511875148616";
    ElementSet s;
    ParseError e;
    ASSERT_TRUE(parseElementLines(l1, l2, s, e)) << e.message;
    EXPECT_EQ(s.epochYear, 2006);
    EXPECT_DOUBLE_EQ(s.meanMotionDot2, 0.02550794);
    EXPECT_DOUBLE_EQ(s.meanMotionDdot6, -0.30915e-6);
    EXPECT_DOUBLE_EQ(s.bstar, 0.18784e-3);
    EXPECT_DOUBLE_EQ(s.eccentricity, 0.5596327);
    EXPECT_EQ(s.revolutionNumber, 14861);
}

TEST(ElementLines, EpochYearRule) {
    struct Case {
        int twoDigits, full;
    };
    for (Case c : {Case{57, 1957}, Case{99, 1999}, Case{0, 2000}, Case{18, 2018}, Case{56, 2056}}) {
        EXPECT_EQ(fullEpochYear(c.twoDigits), c.full) << c.twoDigits;
        std::string l1 = withChar(withChar(kIss1, 19, static_cast<char>('0' + c.twoDigits / 10)),
                                  20, static_cast<char>('0' + c.twoDigits % 10));
        ElementSet s;
        ParseError e;
        ASSERT_TRUE(parseElementLines(l1, kIss2, s, e)) << e.message;
        EXPECT_EQ(s.epochYear, c.full);
    }
}

TEST(ElementLines, AlphaFiveCatalogNumber) {
    std::string l1 = kIss1, l2 = kIss2;
    l1.replace(2, 5, "A0001");
    l2.replace(2, 5, "A0001");
    l1[68] = static_cast<char>('0' + lineChecksum(l1));
    l2[68] = static_cast<char>('0' + lineChecksum(l2));
    ElementSet s;
    ParseError e;
    ASSERT_TRUE(parseElementLines(l1, l2, s, e)) << e.message;
    EXPECT_EQ(s.catalogNumber, 100001);
}

TEST(ElementLines, MalformedSetsNameLineAndColumn) {
    // The inclination moved one column to the left.
    std::string shifted =
        withChar("2 25544 51.6424   32.9776 0003646  28.7227  39.5332 15.54190080 95614", 69, '0');
    struct Case {
        const char *what;
        std::string line1, line2;
        int line, column;
        const char *message;
    };
    const Case cases[] = {
        {"bad checksum", kIss1.substr(0, 68) + "3", kIss2, 1, 69, "checksum"},
        {"bad checksum, line 2", kIss1, kIss2.substr(0, 68) + "0", 2, 69, "checksum"},
        {"truncated", kIss1.substr(0, 60), kIss2, 1, 61, "truncated"},
        {"truncated line 2", kIss1, kIss2.substr(0, 40), 2, 41, "truncated"},
        {"shifted column", kIss1, shifted, 2, 12, "expected '.'"},
        {"letter in a number", kIss1, withChar(kIss2, 30, 'x'), 2, 30, "eccentricity"},
        {"exponent without digit", withChar(kIss1, 61, 'x'), kIss2, 1, 61, "exponent"},
        {"different catalog numbers", kIss1, withChar(kIss2, 7, '5'), 2, 3, "catalog"},
        {"epoch day 0", withChar(withChar(withChar(kIss1, 21, '0'), 22, '0'), 23, '0'), kIss2, 1,
         21, "epoch day"},
        {"blank epoch year", withText(kIss1, 19, "  "), kIss2, 1, 19, "epoch year"},
        {"one-digit epoch year", withText(kIss1, 19, " 8"), kIss2, 1, 19, "epoch year"},
        {"blank catalog number", withText(kIss1, 3, "     "), withText(kIss2, 3, "     "), 1, 3,
         "catalog number is blank"},
        {"inclination above 180", kIss1, withChar(kIss2, 9, '2'), 2, 9, "inclination"},
        {"zero mean motion", kIss1, kIss2.substr(0, 52) + " 0.00000000 95614" + "0", 2, 53,
         "mean motion"},
    };
    for (const Case &c : cases) {
        ElementSet s;
        ParseError e;
        std::string l2 = c.line2;
        if (std::string(c.what) == "zero mean motion")
            l2[68] = static_cast<char>('0' + lineChecksum(l2));
        EXPECT_FALSE(parseElementLines(c.line1, l2, s, e)) << c.what;
        EXPECT_EQ(e.line, c.line) << c.what;
        EXPECT_EQ(e.column, c.column) << c.what << ": " << e.message;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.what << ": " << e.message;
    }
}

TEST(ElementFile, NameLinesOptionalAndCommentsSkipped) {
    std::string text = "# comment\nISS (ZARYA)   \n" + kIss1 + "\r\n" + kIss2 + "\r\n\n" + kNoaa1 +
                       "\n" + kNoaa2 + "\n0 NOAA 19\n" + kNoaa1 + "\n" + kNoaa2;
    ParseResult r = parseElementSets(text, "sats.tle");
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.sets.size(), 3u);
    EXPECT_EQ(r.sets[0].name, "ISS (ZARYA)");
    EXPECT_EQ(r.sets[1].name, "");
    EXPECT_EQ(r.sets[1].label(), "33591");
    EXPECT_EQ(r.sets[2].name, "NOAA 19");
}

TEST(ElementFile, OneBadSetAmongGoodOnesIsSkippedWithItsPlace) {
    std::string text = "ISS\n" + kIss1 + "\n" + kIss2 + "\nBROKEN\n" + kNoaa1.substr(0, 68) +
                       "5\n" + kNoaa2 + "\nNOAA 19\n" + kNoaa1 + "\n" + kNoaa2 + "\n";
    ParseResult r = parseElementSets(text, "mixed.tle");
    ASSERT_EQ(r.sets.size(), 2u);
    EXPECT_EQ(r.sets[0].name, "ISS");
    EXPECT_EQ(r.sets[1].name, "NOAA 19");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].describe().substr(0, 15), "mixed.tle:5:69:");
}

TEST(ElementFile, ControlBytesOfABadSetAreEscapedInItsError) {
    // An escape byte where the inclination's point belongs, quoted back in the message.
    const std::string line2 = withChar(kIss2, 12, '\x1b');
    ParseResult r = parseElementSets("EVIL\n" + kIss1 + "\n" + line2 + "\n", "evil.tle");
    ASSERT_EQ(r.errors.size(), 1u);
    const std::string text = r.errors[0].describe();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("\\x1b"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 14), "evil.tle:3:12:");
}

TEST(ElementFile, MissingLinesAreReportedAndTheRestLoads) {
    std::string text = "LONELY\n" + kIss1 + "\nNOAA 19\n" + kNoaa1 + "\n" + kNoaa2 + "\n" + kIss2 +
                       "\nNAME ONLY\n";
    ParseResult r = parseElementSets(text, "gaps.tle");
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.sets[0].name, "NOAA 19");
    ASSERT_EQ(r.errors.size(), 3u);
    EXPECT_EQ(r.errors[0].line, 3);  // line 2 of ISS should have followed
    EXPECT_NE(r.errors[0].message.find("line 2"), std::string::npos);
    EXPECT_EQ(r.errors[1].line, 6);  // a line 2 on its own
    EXPECT_EQ(r.errors[2].line, 7);  // a name with nothing after it
}

// The public verification sets include deliberately odd ones; every set must parse or be
// rejected with a reason, never crash.
TEST(ElementFile, VerificationSetsParse) {
    std::ifstream in(std::string(GS_SHARED_DATA_DIR) + "/SGP4-VER.TLE");
    if (!in) GTEST_SKIP() << "SGP4-VER.TLE not found in " << GS_SHARED_DATA_DIR;
    std::ostringstream text;
    text << in.rdbuf();
    ParseResult r = parseElementSets(text.str(), "SGP4-VER.TLE");
    EXPECT_GE(r.sets.size(), 30u);
    for (const ParseError &e : r.errors) {
        EXPECT_FALSE(e.message.empty());
        EXPECT_GT(e.line, 0);
    }
}

}  // namespace
}  // namespace gstation
