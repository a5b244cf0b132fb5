// Element files in every form: OMM read against python-sgp4 (the peer), the formats
// recognised by content, and files as hostile as users' own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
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

// Attributes are bounded before libxml2 sees them (its check of each against those before
// it grows with the square of their number): an element with more than the bound, or a
// document type with more attribute defaults, is refused with one error; quotes and '>'
// inside values, comments and CDATA do not count.
TEST_F(Files, XmlAttributesAreBounded) {
    auto attributes = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += " a" + std::to_string(i) + "=\"x\"";
        return out;
    };
    auto defaults = [](std::size_t n) {
        std::string out = "<!DOCTYPE ndm [<!-- \" ' --><!ATTLIST omm";
        for (std::size_t i = 0; i < n; ++i)
            out += " a" + std::to_string(i) + " CDATA \"x\"";
        return out + ">]>\n";
    };
    std::string record = ommXml(readElementText(kIss, "iss").sets);
    std::string body = record.substr(record.find("<ndm"));
    auto withOmm = [&](const std::string &extra, const std::string &prolog = "") {
        std::string text = prolog + body;
        return text.insert(text.find("<omm ") + 4, extra);
    };
    std::string prolog = "<?xml version=\"1.0\"?>\n";
    std::string quotes = "<!-- '\"'\" --><![CDATA[ \"'\"' ]]>";
    const struct {
        const char *what;
        std::string text;
        bool read;
    } cases[] = {
        {"64 attributes", withOmm(attributes(62)), true},  // and its own id and version
        {"65 attributes", withOmm(attributes(63)), false},
        {"100,000 attributes", withOmm(attributes(100000)), false},
        {"a '>' in a value", withOmm(" note=\"a > b\"" + attributes(61)), true},
        {"quotes in comments",
         withOmm("", prolog).insert(prolog.size() + body.find('>') + 1, quotes), true},
        {"a few defaults", withOmm("", defaults(10)), true},
        {"100,000 defaults", withOmm("", defaults(100000)), false},
    };
    for (const auto &c : cases) {
        ParseResult r = readElementText(c.text, "many.xml");
        if (c.read) {
            EXPECT_EQ(r.sets.size(), 1u) << c.what;
            EXPECT_EQ(r.errorCount, 0u) << c.what << ": " << r.errors[0].describe();
        } else {
            EXPECT_TRUE(r.sets.empty()) << c.what;
            ASSERT_EQ(r.errorCount, 1u) << c.what;
            EXPECT_NE(r.errors[0].describe().find("many.xml:"), std::string::npos);
            EXPECT_NE(r.errors[0].message.find("more than 64 attributes in one element"),
                      std::string::npos)
                << r.errors[0].message;
        }
    }
}

// A document larger than the bound is refused by its size: of a file given as standard input,
// no more than the head is read (the file's position shows it).
TEST_F(Files, ADocumentLargerThanTheBoundIsRefusedUnread) {
    for (const char *start : {"[", "<"}) {
        std::string path = write("large", start + std::string(128 << 10, ' '));  // then a hole
        fs::resize_file(path, kMaxDocumentBytes + 1);
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int saved = dup(STDIN_FILENO);
        dup2(fd, STDIN_FILENO);
        std::string said;
        try {
            readElements("-");
        } catch (const std::runtime_error &e) {
            said = e.what();
        }
        off_t read = lseek(fd, 0, SEEK_CUR);
        dup2(saved, STDIN_FILENO);
        ::close(saved);
        ::close(fd);
        EXPECT_NE(said.find("is larger than 256 MiB, the most an OMM"), std::string::npos) << said;
        EXPECT_LE(read, off_t{1} << 20) << start;
    }
}

// A value longer than any OMM value skips its record with an error naming the key; the
// record beside it loads.
TEST_F(Files, AnOverlongValueCostsItsRecord) {
    std::string sets = ommJson(readElementText(kIss, "iss").sets);
    std::string xml = ommXml(readElementText(kIss, "iss").sets);
    auto named = [](std::string text, const std::string &name) {
        return text.replace(text.find("ISS (ZARYA)"), 11, name);
    };
    auto twoJson = [&](const std::string &name) {
        std::string one = sets.substr(sets.find('{'), sets.rfind('}') - sets.find('{') + 1);
        return "[" + one + "," + named(one, name) + "]";
    };
    auto twoXml = [&](const std::string &name) {
        std::size_t from = xml.find("<omm "), to = xml.find("</ndm>");
        std::string one = xml.substr(from, to - from);
        return xml.substr(0, from) + one + named(one, name) + "</ndm>\n";
    };
    const std::string longest(kMaxOmmValueBytes, 'N'), over(kMaxOmmValueBytes + 1, 'N');
    const struct {
        const char *what;
        std::string text;
        std::size_t loaded;
        const char *error;
    } cases[] = {
        {"json, the longest", twoJson(longest), 2, nullptr},
        {"json, one more", twoJson(over), 1, "o: [1]: OBJECT_NAME is longer than 4096 bytes"},
        {"json, far more", twoJson(std::string(1 << 20, 'N')), 1, "o: [1]: OBJECT_NAME is longer"},
        {"xml, the longest", twoXml(longest), 2, nullptr},
        {"xml, one more", twoXml(over), 1, "o: /ndm/omm[2]: OBJECT_NAME is longer than 4096 bytes"},
    };
    for (const auto &c : cases) {
        ParseResult r = readElementText(c.text, "o");
        EXPECT_EQ(r.sets.size(), c.loaded) << c.what;
        if (c.error) {
            ASSERT_EQ(r.errorCount, 1u) << c.what;
            EXPECT_TRUE(r.errors[0].describe().starts_with(c.error)) << r.errors[0].describe();
        } else {
            EXPECT_EQ(r.errorCount, 0u) << c.what << ": " << r.errors[0].describe();
        }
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
        {"zeros", write("zeros", std::string(100000, '\0')), "is not element data (binary"},
        {"a device", "/dev/zero", "'/dev/zero' is not a regular file (a character device)"},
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

// A NUL byte in one name, near the start or far into the file, is shown as \x00 in that
// name; in an element line it costs that set. The file is no "binary" for it.
TEST_F(Files, ANulByteCostsAtMostItsSet) {
    std::ifstream in(kRealSets, std::ios::binary);
    if (!in) GTEST_SKIP() << kRealSets << " not found";
    std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(readElementText(real, "real").sets.size(), 979u);
    // The start of the name line after `near`, and of the line 1 after that.
    auto nameLine = [&](std::size_t near) { return real.find("\n2 ", near) + 71; };
    auto line1 = [&](std::size_t near) { return real.find('\n', nameLine(near)) + 1; };
    const struct {
        const char *what;
        std::size_t at;      // where the NUL goes
        std::size_t loaded;  // sets
    } cases[] = {
        {"in a name near the start", nameLine(200) + 2, 979},
        {"in a name past 64 KiB", nameLine(100000) + 2, 979},
        {"in a line 1", line1(200) + 20, 978},
    };
    for (const auto &c : cases) {
        std::string text = real;
        text[c.at] = '\0';
        ParseResult r = readElements(write("damaged.tle", text));
        EXPECT_EQ(r.sets.size(), c.loaded) << c.what;
        if (c.loaded == 979) {
            auto named = std::find_if(r.sets.begin(), r.sets.end(), [](const ElementSet &s) {
                return s.name.find("\\x00") != std::string::npos;
            });
            EXPECT_NE(named, r.sets.end()) << c.what;
        }
    }
}

// A station file given as element data says so; texts that only look a little like TOML are
// still read as the format they are.
TEST_F(Files, AStationFileIsToldApartFromElementData) {
    const char *stations[] = {
        "[station]\nlatitude = 48.85\n",
        "# my station\n\n[rig]  # the radio\nport = \"COM2\"\n",
        "[[rotator]]\n",
        "latitude = 48.85\nlongitude = 2.35\n",
    };
    for (const char *text : stations) {
        try {
            readElements(write("station.toml", text));
            ADD_FAILURE() << text << " was read";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(
                std::string(e.what()),
                "'" + dir_ + "/station.toml' looks like a station file (TOML), not element data");
        }
    }
    std::string iss2 = kIss.substr(kIss.find("1 25544"));
    const struct {
        std::string text;
        std::size_t sets, errors;
    } others[] = {
        {"A = B\n" + iss2, 1, 0},  // a name with an equals sign
        {"[true]", 0, 0},          // JSON without records
        {"[ 1, 2 ]", 0, 0},
        {"[\n{}]", 0, 1},  // JSON, a record without keys
    };
    for (const auto &c : others) {
        ParseResult r = readElements(write("other", c.text));
        EXPECT_EQ(r.sets.size(), c.sets) << c.text;
        EXPECT_EQ(r.errorCount, c.errors) << c.text;
    }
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

// Runs `read` on a thread; when it has not returned within a generous bound (it waits on a
// FIFO for a writer), fails and opens each FIFO for writing once, so that the read ends.
template <typename Read>
void expectNoWait(Read read, const std::vector<std::string> &fifos) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
    ADD_FAILURE() << "the read waited on a FIFO";
    for (const std::string &fifo : fifos) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
}

// A FIFO, a link loop, a dangling link and a chain of links ending nowhere beside a good
// file: each is one error naming it, the good file loads, and nothing waits.
TEST_F(Files, EntriesThatAreNoFilesAreOneErrorEach) {
    write("a.tle", kIss);
    std::string fifo = dir_ + "/fifo.tle";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("loop2", dir_ + "/loop1");
    fs::create_symlink("loop1", dir_ + "/loop2");
    fs::create_symlink("missing.tle", dir_ + "/dangling");
    fs::create_symlink("dangling", dir_ + "/chain");
    expectNoWait(
        [&] {
            ParseResult r = readElements(dir_);
            ASSERT_EQ(r.sets.size(), 1u);
            EXPECT_EQ(r.sets[0].catalogNumber, 25544);
            std::vector<std::string> said;
            for (const ParseError &e : r.errors)
                said.push_back(e.describe());
            const std::vector<std::string> want = {
                "'" + dir_ + "/chain': No such file or directory",
                "'" + dir_ + "/dangling': No such file or directory",
                "'" + dir_ + "/fifo.tle' is not a regular file (a FIFO)",
                "'" + dir_ + "/loop1': Too many levels of symbolic links",
                "'" + dir_ + "/loop2': Too many levels of symbolic links"};
            ASSERT_EQ(said.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_NE(said[i].find(want[i]), std::string::npos) << said[i];
        },
        {fifo});
    // Given directly, each is refused with the same line.
    for (const std::string &entry : {fifo, dir_ + "/loop1", dir_ + "/chain"}) {
        expectNoWait(
            [&] {
                try {
                    readElements(entry);
                    ADD_FAILURE() << entry << " was read";
                } catch (const std::runtime_error &e) {
                    EXPECT_NE(std::string(e.what()).find("'" + entry + "'"), std::string::npos)
                        << e.what();
                }
            },
            {fifo});
    }
}

// Standard input stays allowed, whatever it is.
TEST_F(Files, StandardInputIsReadFromAPipe) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], kIss.data(), kIss.size()), static_cast<ssize_t>(kIss.size()));
    ::close(pipeFds[1]);
    int saved = dup(STDIN_FILENO);
    dup2(pipeFds[0], STDIN_FILENO);
    ::close(pipeFds[0]);
    ParseResult r = readElements("-");
    dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_EQ(r.sets[0].catalogNumber, 25544);
}

// Day-of-year epochs: the last day of each year is there, the day after it is no date.
TEST(OmmEpochs, DaysOfTheYearStopAtTheYearsLength) {
    std::string record =
        R"({"EPOCH":"@","MEAN_MOTION":15.2,"ECCENTRICITY":0.001,"INCLINATION":97.5,
        "RA_OF_ASC_NODE":10,"ARG_OF_PERICENTER":20,"MEAN_ANOMALY":30,"NORAD_CAT_ID":5,
        "REV_AT_EPOCH":1,"BSTAR":0,"MEAN_MOTION_DOT":0,"MEAN_MOTION_DDOT":0})";
    const struct {
        const char *epoch;
        int year;
        double day;           // 0: refused
        const char *problem;  // the error's end when refused
    } cases[] = {
        {"2018-365T12:00:00", 2018, 365.5, nullptr},
        {"2018-366T00:00:00", 0, 0, "no such date"},
        {"2020-366T06:00:00", 2020, 366.25, nullptr},
        {"2020-367T00:00:00", 0, 0, "expected YYYY-MM-DDTHH:MM:SS or YYYY-DDDTHH:MM:SS"},
        {"2000-366T00:00:00", 2000, 366.0, nullptr},
        {"2100-366T00:00:00", 0, 0, "no such date"},
        {"2020-02-30T00:00:00", 0, 0, "no such date"},
        {"2018-000T00:00:00", 0, 0, "expected YYYY-MM-DDTHH:MM:SS or YYYY-DDDTHH:MM:SS"},
    };
    for (const auto &c : cases) {
        std::string text = record;
        text.replace(text.find('@'), 1, c.epoch);
        ParseResult r = readElementText(text, "e.json");
        if (c.problem == nullptr) {
            ASSERT_EQ(r.sets.size(), 1u) << c.epoch << ": " << r.errors[0].describe();
            EXPECT_EQ(r.sets[0].epochYear, c.year) << c.epoch;
            EXPECT_NEAR(r.sets[0].epochDay, c.day, 1e-9) << c.epoch;
        } else {
            ASSERT_EQ(r.errorCount, 1u) << c.epoch;
            std::string said = r.errors[0].describe();
            EXPECT_TRUE(said.ends_with(c.problem)) << said;
        }
    }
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
