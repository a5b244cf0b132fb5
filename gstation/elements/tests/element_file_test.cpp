// Element files in every form: OMM read against python-sgp4 (the peer), the formats
// recognised by content, and files as hostile as users' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "elements/catalogue.h"
#include "elements/element_file.h"
#include "elements/omm.h"
#include "prediction/passes.h"
#include "test_support.h"

namespace gstation {
namespace {

namespace fs = std::filesystem;

const std::string kSgp4Dir = "/usr/lib/python3/dist-packages/sgp4";
const std::string kRealSets = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";

template <typename T>
T copy(T value) {
    return value;
}

// A folder of its own for each test, removed afterwards.
class Files : public ::testing::Test {
  protected:
    std::string write(const std::string &name, const std::string &text) {
        return folder_.write(name, text);
    }
    // Runs the peer script; false when python-sgp4 is not there.
    bool peer(const std::string &args, std::string *out = nullptr) {
        const test_support::CommandRun run =
            test_support::runCommand(std::string(GS_PYTHON) + " " + GS_OMM_PEER + " " + args);
        if (out) *out = run.output;
        return run.status == 0;
    }
    test_support::TemporaryFolder folder_{"gstation-elements"};
    const std::string dir_ = folder_.path().string();
};

const std::string kIss =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
    "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614\n";

// The record fields the two forms must agree on; the epoch to a millisecond (two lines
// give the day to eight decimals).
void expectSameRecord(const ElementSet &a, const ElementSet &b) {
    Station station{52.0, 4.5, 10.0};
    SatelliteRecord x = satelliteRecordFor(a, station), y = satelliteRecordFor(b, station);
    EXPECT_EQ(copy(x.EpochYear), copy(y.EpochYear));
    EXPECT_NEAR(copy(x.EpochDay), copy(y.EpochDay), 1e-8);
    // Values, not references: the record is packed.
    const std::pair<double, double> fields[] = {
        {copy(x.DecayRate), copy(y.DecayRate)},
        {copy(x.Inclination), copy(y.Inclination)},
        {copy(x.AscendingNode), copy(y.AscendingNode)},
        {copy(x.Eccentricity), copy(y.Eccentricity)},
        {copy(x.ArgumentOfPerigee), copy(y.ArgumentOfPerigee)},
        {copy(x.MeanAnomaly), copy(y.MeanAnomaly)},
        {copy(x.MeanMotion), copy(y.MeanMotion)},
        {copy(x.EpochOrbit), copy(y.EpochOrbit)}};
    for (const auto &[got, want] : fields)
        EXPECT_NEAR(got, want, 1e-9 * (1 + std::abs(want)));
    EXPECT_EQ(a.catalogNumber, b.catalogNumber);
    EXPECT_NEAR(a.bstar, b.bstar, 1e-12);
}

TEST_F(Files, SamplesOfThePeerMapOntoTheRecordOfTheirTwoLines) {
    for (const char *sample : {"sample_omm.csv", "sample_omm.xml"}) {
        std::string path = kSgp4Dir + "/" + sample, lines;
        if (!fs::exists(path) || !peer("tle " + path, &lines)) {
            GTEST_SKIP() << "python3-sgp4 with its OMM samples is not installed";
        }
        ParseResult omm = readElements(path);
        ParseResult tle = readElementText(lines, "peer");
        ASSERT_EQ(omm.errorCount, 0u) << omm.errors[0].describe();
        ASSERT_EQ(omm.sets.size(), 1u);
        ASSERT_EQ(tle.sets.size(), 1u) << lines;
        EXPECT_EQ(omm.sets[0].name, "VANGUARD 1");
        EXPECT_EQ(omm.sets[0].objectId, "1958-002B");
        EXPECT_EQ(omm.sets[0].catalogNumber, 5);
        expectSameRecord(omm.sets[0], tle.sets[0]);
    }
}

// The real catalogue exported by the peer in each OMM form, read back: the same sets and
// the same passes as the two-line file.
TEST_F(Files, CatalogueExportedByThePeerGivesTheSamePasses) {
    if (!fs::exists(kRealSets)) GTEST_SKIP() << kRealSets << " not found";
    if (!peer("export " + kRealSets + " " + dir_)) GTEST_SKIP() << "python3-sgp4 is missing";
    std::vector<ElementSet> lines = readElements(kRealSets).sets;
    UnixTime from = 1516492800.0;  // 2018-01-21 00:00 UTC
    PassSearch day{from, from + 86400.0, 0.0, 2};
    PassResult want = findPasses(lines, Station{52.0, 4.5, 10.0}, day);
    for (const char *form : {"sets.csv", "sets.xml", "sets.json"}) {
        ParseResult omm = readElements(dir_ + "/" + form);
        ASSERT_EQ(omm.errorCount, 0u) << omm.errors[0].describe();
        ASSERT_EQ(omm.sets.size(), lines.size()) << form;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(omm.sets[i].name, lines[i].name);
            EXPECT_EQ(omm.sets[i].objectId, lines[i].objectId);
        }
        expectSameRecord(omm.sets[500], lines[500]);
        PassResult got = findPasses(omm.sets, Station{52.0, 4.5, 10.0}, day);
        ASSERT_EQ(got.passes.size(), want.passes.size()) << form;
        for (std::size_t k = 0; k < got.passes.size(); ++k) {
            EXPECT_EQ(got.passes[k].satellite, want.passes[k].satellite);
            EXPECT_NEAR(got.passes[k].aos, want.passes[k].aos, 0.01);
            EXPECT_NEAR(got.passes[k].los, want.passes[k].los, 0.01);
        }
    }
}

// What the program writes, the peer reads: catalog numbers and epochs agree.
TEST_F(Files, WrittenRecordsAreReadByThePeer) {
    ParseResult sets = readElementText(kIss, "iss");
    ASSERT_EQ(sets.sets.size(), 1u);
    for (const auto &[name, text] :
         {std::pair{"out.csv", ommCsv(sets.sets)}, std::pair{"out.xml", ommXml(sets.sets)}}) {
        std::string seen;
        if (!peer("read " + write(name, text), &seen)) GTEST_SKIP() << "python3-sgp4 is missing";
        // 2018 day 20.89808844 as a Julian date.
        EXPECT_EQ(seen, "25544 2458139.39808844\n") << name;
    }
    for (const std::string &text : {ommCsv(sets.sets), ommXml(sets.sets), ommJson(sets.sets)}) {
        ParseResult back = readElementText(text, "back");
        ASSERT_EQ(back.sets.size(), 1u) << text;
        expectSameRecord(back.sets[0], sets.sets[0]);
        std::string l1, l2, why;
        ASSERT_TRUE(formatElementLines(back.sets[0], l1, l2, why)) << why;
        EXPECT_EQ(l1, "1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992");
        EXPECT_EQ(l2, "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614");
    }
}

const std::string kCsvHeader =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
    "ARG_OF_PERICENTER,MEAN_ANOMALY,NORAD_CAT_ID,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,"
    "MEAN_MOTION_DDOT\n";
const std::string kCsvRow =
    "\"NEW, SAT\",2025-001A,2025-06-01T12:00:00.5,15.2,0.001,97.5,10,"
    "20,30,270001,12,0.0001,1e-5,0\n";

TEST_F(Files, CatalogNumbersBeyondFiveDigits) {
    ParseResult r = readElementText(kCsvHeader + kCsvRow, "big.csv");
    ASSERT_EQ(r.sets.size(), 1u) << (r.errors.empty() ? "" : r.errors[0].describe());
    EXPECT_EQ(r.sets[0].catalogNumber, 270001);
    EXPECT_EQ(r.sets[0].name, "NEW, SAT");
    EXPECT_NEAR(r.sets[0].epochDay, 152.5 + 0.5 / 86400.0, 1e-9);
    std::string l1, l2, why;
    ASSERT_TRUE(formatElementLines(r.sets[0], l1, l2, why)) << why;
    EXPECT_EQ(l1.substr(0, 8), "1 T0001U");  // alpha-5: T stands for 27 (I and O are left out)
    ElementSet back;
    ParseError error;
    ASSERT_TRUE(parseElementLines(l1, l2, back, error)) << error.describe();
    EXPECT_EQ(back.catalogNumber, 270001);

    std::string row = kCsvRow;
    row.replace(row.find("270001"), 6, "123456789");
    r = readElementText(kCsvHeader + row, "huge.csv");
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_FALSE(formatElementLines(r.sets[0], l1, l2, why));
    EXPECT_NE(why.find("123456789"), std::string::npos) << why;
}

// Each malformed record once: the error names the file, the record and the key, and the
// good record beside it still loads.
TEST_F(Files, MalformedRecordsNameTheirPlaceAndKey) {
    std::string good = kCsvRow;
    auto csvWith = [&](const std::string &from, const std::string &to) {
        std::string row = kCsvRow;
        row.replace(row.find(from), from.size(), to);
        return kCsvHeader + good + row;
    };
    auto jsonWith = [](const std::string &key, const std::string &value) {
        std::string record =
            R"({"OBJECT_NAME":"A","EPOCH":"2018-01-20T12:00:00","MEAN_MOTION":15.2,
            "ECCENTRICITY":0.001,"INCLINATION":97.5,"RA_OF_ASC_NODE":10,"ARG_OF_PERICENTER":20,
            "MEAN_ANOMALY":30,"NORAD_CAT_ID":5,"REV_AT_EPOCH":1,"BSTAR":0,"MEAN_MOTION_DOT":0,
            "MEAN_MOTION_DDOT":0})";
        std::string bad = record;
        std::size_t at = bad.find("\"" + key + "\"");
        std::size_t end = bad.find_first_of(",}", at);
        bad.replace(at, end - at, value.empty() ? "\"X\":0" : "\"" + key + "\":" + value);
        return "[" + record + "," + bad + "]";
    };
    std::string xmlRecord =
        "<omm><body><segment><data><meanElements><EPOCH>2018-01-20T12:00:00"
        "</EPOCH><MEAN_MOTION>15.2</MEAN_MOTION><ECCENTRICITY>0.001"
        "</ECCENTRICITY><INCLINATION>97.5</INCLINATION><RA_OF_ASC_NODE>10"
        "</RA_OF_ASC_NODE><ARG_OF_PERICENTER>20</ARG_OF_PERICENTER>"
        "<MEAN_ANOMALY>30</MEAN_ANOMALY></meanElements><tleParameters>"
        "<NORAD_CAT_ID>5</NORAD_CAT_ID><REV_AT_EPOCH>1</REV_AT_EPOCH>"
        "<BSTAR>0</BSTAR><MEAN_MOTION_DOT>0</MEAN_MOTION_DOT>"
        "<MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT></tleParameters></data>"
        "</segment></body></omm>";
    std::string xmlBad = xmlRecord;
    xmlBad.erase(xmlBad.find("<INCLINATION>"),
                 std::string("<INCLINATION>97.5</INCLINATION>").size());
    const struct {
        const char *what;
        std::string text;
        std::string error;  // the start of the one error expected
    } cases[] = {
        {"missing key", csvWith(",97.5,", ",,"), "t.csv:3: INCLINATION '' is not a number"},
        {"not a number", csvWith("15.2", "fast"), "t.csv:3: MEAN_MOTION 'fast' is not a number"},
        {"epoch too early", csvWith("2025-06-01", "1950-06-01"),
         "t.csv:3: EPOCH year 1950 is outside 1957 to 2099"},
        {"epoch not a time", csvWith("2025-06-01T12", "June 1st"), "t.csv:3: EPOCH 'June 1st"},
        {"short row", kCsvHeader + good + "A,B,C\n", "t.csv:3: 3 fields, the header names 14"},
        {"json not a number", jsonWith("ECCENTRICITY", "\"round\""),
         "t.csv: [1]: ECCENTRICITY 'round' is not a number"},
        {"json missing key", jsonWith("REV_AT_EPOCH", ""), "t.csv: [1]: REV_AT_EPOCH is missing"},
        {"xml missing key", "<ndm>" + xmlRecord + xmlBad + "</ndm>",
         "t.csv: /ndm/omm[2]: INCLINATION is missing"},
    };
    for (const auto &c : cases) {
        ParseResult r = readElements(write("t.csv", c.text));
        EXPECT_EQ(r.sets.size(), 1u) << c.what;
        ASSERT_EQ(r.errorCount, 1u) << c.what;
        std::string want = dir_ + "/" + c.error;
        EXPECT_EQ(r.errors[0].describe().substr(0, want.size()), want) << c.what;
    }
}

TEST_F(Files, DocumentsThatAreNotWellFormedEndWithOneError) {
    for (const std::string &text :
         {std::string("[{\"NORAD_CAT_ID\": 5,"), std::string("<ndm><omm><body></ndm>")}) {
        ParseResult r = readElements(write("broken", text));
        EXPECT_TRUE(r.sets.empty());
        ASSERT_EQ(r.errorCount, 1u) << text;
        EXPECT_NE(r.errors[0].describe().find("not well-formed"), std::string::npos)
            << r.errors[0].describe();
    }
}

// A byte-order mark, Windows line ends, a name in Latin-1 and one with an escape byte; a
// tab is an error on its own line.
TEST_F(Files, TheBytesOfUsersFiles) {
    std::string iss2 = kIss.substr(kIss.find("1 25544"));
    std::string text = "\xEF\xBB\xBF" + std::string("Satellite \xE9t\xE9\r\n") + iss2 +
                       "Name\x1b[31m\n" + iss2 + "TABBED\n" + iss2.substr(0, 70) + "2\t" +
                       iss2.substr(72);
    ParseResult r = readElements(write("users.tle", text));
    ASSERT_EQ(r.sets.size(), 2u);
    EXPECT_EQ(r.sets[0].name, "Satellite \u00e9t\u00e9");
    EXPECT_EQ(r.sets[1].name, "Name\\x1b[31m");
    ASSERT_EQ(r.errorCount, 1u);
    EXPECT_NE(r.errors[0].describe().find(":9:2: a tab"), std::string::npos)
        << r.errors[0].describe();
}

// Junk is refused after a bounded read, with one line; a line beyond any format ends the
// read of its file; a missing file names the system's reason.
TEST_F(Files, FilesThatAreNoElementData) {
    std::string lines;
    for (int i = 0; i < 200000; ++i)
        lines += "x\n";
    const struct {
        const char *what;
        std::string path;
        const char *says;
    } cases[] = {
        {"one-character lines", write("junk", lines), "is not element data: no element set"},
        {"zeros", "/dev/zero", "is not element data (binary"},
        {"missing", dir_ + "/none.tle", "No such file or directory"},
    };
    for (const auto &c : cases) {
        try {
            readElements(c.path);
            ADD_FAILURE() << c.what << " was read";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    ParseResult r = readElements(write("long.tle", kIss + std::string(100000, 'A') + "\n" + kIss));
    EXPECT_EQ(r.sets.size(), 1u);
    ASSERT_EQ(r.errorCount, 1u);
    EXPECT_NE(r.errors[0].message.find("longer than any element format"), std::string::npos);
}

TEST_F(Files, AFolderReadsEveryFileInIt) {
    write("a.tle", kIss);
    write("b.csv", kCsvHeader + kCsvRow);
    write("c.bin", std::string("\0\0\0\0", 4));
    write(".hidden", "not read");
    ParseResult r = readElements(dir_);
    ASSERT_EQ(r.sets.size(), 2u);
    EXPECT_EQ(r.sets[0].catalogNumber, 25544);
    EXPECT_EQ(r.sets[1].catalogNumber, 270001);
    ASSERT_EQ(r.errorCount, 1u);
    EXPECT_NE(r.errors[0].describe().find("c.bin' is not element data"), std::string::npos);
}

TEST(Catalogue, OfOneCatalogNumberTheEpochNearestTheTimeIsKept) {
    ParseResult r = readElementText(kIss, "iss");
    ElementSet early = r.sets[0], late = r.sets[0], other = r.sets[0];
    late.epochDay += 10;
    other.catalogNumber = 1;
    std::vector<ElementSet> sets = {early, other, late};
    UnixTime t = epochTime(early) + 8 * 86400.0;
    EXPECT_EQ(keepNearestEpochs(sets, t), 1u);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].catalogNumber, 1);
    EXPECT_EQ(sets[1].epochDay, late.epochDay);
}

}  // namespace
}  // namespace gstation
