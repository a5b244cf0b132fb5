// JSON written as text: every number reads back as exactly the double written, in the JSON
// library's layout with the shortest digits or with 17; documents of any size come out whole.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "serve/json_text.h"

namespace gstation {
namespace {

std::string numberText(double x, NumberWriter write = writeJsonNumber) {
    char buffer[kJsonNumberRoom];
    char *end = write(buffer, x);
    EXPECT_LE(static_cast<std::size_t>(end - buffer), kMostJsonNumberChars) << x;
    return std::string(buffer, end);
}

std::uint64_t bitsOf(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// The double a JSON number's text reads as (correctly rounded, as any JSON parser reads it).
double readBack(const std::string &text) {
    double x = std::numeric_limits<double>::quiet_NaN();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    return x;
}

// A number's significant digits (no leading or trailing zeros) and the decimal exponent of
// its first digit: "0.00120" and "1.2e-03" are both {"12", -3}.
struct Decimal {
    std::string digits;
    int exponent = 0;
    bool operator==(const Decimal &) const = default;
};

Decimal decimalOf(const std::string &text) {
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    if (!mantissa.empty() && mantissa[0] == '-') mantissa.erase(0, 1);
    const std::size_t point = mantissa.find('.');
    int before = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
    if (point != std::string::npos) mantissa.erase(point, 1);
    const std::size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) return {"0", 0};
    before -= static_cast<int>(first);
    mantissa = mantissa.substr(first);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    return {mantissa, exponent + before - 1};
}

TEST(JsonText, AwkwardNumbersAreWrittenInTheJsonLibrarysLayout) {
    struct Case {
        double x;
        const char *text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},  // the sign kept, as the JSON library keeps it
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {12345.678, "12345.678"},
        {1516492800.25, "1516492800.25"},
        {1e14, "100000000000000.0"},
        {123456789012345.0, "123456789012345.0"},  // 15 digits: the last plain integer
        {1e15, "1e+15"},
        {1234567890123456.0, "1.234567890123456e+15"},
        {9007199254740993.0, "9.007199254740992e+15"},  // 2^53 + 1 is 2^53 as a double
        {1e21, "1e+21"},
        {1e100, "1e+100"},
        {0.0001, "0.0001"},  // the smallest plain one
        {0.00012345, "0.00012345"},
        {1e-5, "1e-05"},
        {-1.5e-7, "-1.5e-07"},
        {5e-324, "5e-324"},  // the smallest subnormal
        {5e-310, "5e-310"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {2.2250738585072009e-308, "2.225073858507201e-308"},  // the largest subnormal
        {DBL_MAX, "1.7976931348623157e+308"},
        {-DBL_MAX, "-1.7976931348623157e+308"},
        // The JSON library's own digits here are longer than they need be
        // ("9.999999999999999e+22", "8.409999999999999e+21"): the same double, read back.
        {1e23, "1e+23"},
        {8.41e21, "8.41e+21"},
    };
    for (const Case &c : cases) {
        const std::string text = numberText(c.x);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(bitsOf(readBack(text)), bitsOf(c.x)) << text;
        const double library = nlohmann::json::parse(nlohmann::json(c.x).dump()).get<double>();
        EXPECT_EQ(bitsOf(library), bitsOf(c.x));
    }
    // No number in JSON: null, as the JSON library writes them (the sign of a NaN too).
    for (double x : {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(numberText(x), "null");
        EXPECT_EQ(numberText(x, writeFullJsonNumber), "null");
        EXPECT_EQ(nlohmann::json(x).dump(), "null");
    }
}

// With 17 digits where those are written, the shortest elsewhere.
TEST(JsonText, FullNumbersHaveSeventeenDigitsInTheirRange) {
    struct Case {
        double x;
        const char *text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {8783.0, "8783.0"},
        {-161.0, "-161.0"},
        {0.1, "0.10000000000000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {12345.678, "12345.678"},  // its 17 digits end in zeros
        {313.67772550193746, "313.67772550193746"},
        {2416.5553358687807, "2416.5553358687807"},  // the shortest: 2416.555335868781
        {1516492800.25, "1516492800.25"},
        {0.0019, "0.0019"},  // below 2^-9: the shortest
        {0.002, "0.002"},    // 2^-9 and up: 17 digits, here with trailing zeros dropped
        {0.0021, "0.0020999999999999999"},
        {0.009999999999999998, "0.0099999999999999985"},
        {0.01, "0.01"},
        {0.09999999999999999, "0.099999999999999992"},
        {999.9999999999999, "999.99999999999989"},
        {999.9999999999998, "999.99999999999977"},
        {1000.0, "1000.0"},
        {123456789012345.6, "123456789012345.59"},
        {562949953421311.9, "562949953421311.88"},  // just below 2^49
        {562949953421312.0, "562949953421312.0"},   // 2^49 and up: the shortest
        {1e15, "1e+15"},
        {4.825337023362858e-05, "4.825337023362858e-05"},
        {5e-324, "5e-324"},
    };
    for (const Case &c : cases) {
        const std::string text = numberText(c.x, writeFullJsonNumber);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(bitsOf(readBack(text)), bitsOf(c.x)) << text;
    }
}

// Random doubles, of every bit pattern and of the ranges the dashboard writes: each reads
// back as itself. The shortest have the digits of the standard library's shortest form (the
// nearest to the double of the shortest), and where the JSON library found the same digits,
// its text to the byte; the full ones the standard library's 17 digits, where they are used.
TEST(JsonText, NumbersReadBackExactly) {
    std::mt19937_64 random(20180121);
    std::uniform_real_distribution<double> angles(-360.0, 360.0), kilometres(0.0, 50000.0),
        small(-1e-2, 1e-2);
    std::uniform_int_distribution<int> powers(-12, 52);
    int sameAsLibrary = 0, total = 0;
    for (int i = 0; i < 200000; ++i) {
        double x = 0.0;
        switch (i % 5) {
            case 0:
                x = std::bit_cast<double>(random());
                break;
            case 1:
                x = angles(random);
                break;
            case 2:
                x = kilometres(random);
                break;
            case 3:
                x = small(random);
                break;
            default:
                x = std::ldexp(1.0, powers(random)) * (1.0 - (i % 3) * 0x1p-53);
                break;
        }
        if (!std::isfinite(x)) continue;
        const std::string text = numberText(x);
        ASSERT_EQ(bitsOf(readBack(text)), bitsOf(x)) << text;
        char standard[64];
        char *end =
            std::to_chars(standard, standard + sizeof standard, x, std::chars_format::scientific)
                .ptr;
        ASSERT_EQ(decimalOf(text), decimalOf(std::string(standard, end))) << text;
        const std::string library = nlohmann::json(x).dump();
        if (decimalOf(library) == decimalOf(text)) {
            ASSERT_EQ(text, library);
            ++sameAsLibrary;
        }
        ++total;

        const std::string full = numberText(x, writeFullJsonNumber);
        ASSERT_EQ(bitsOf(readBack(full)), bitsOf(x)) << full;
        const double magnitude = std::abs(x);
        if (magnitude >= 0x1p-9 && magnitude < 0x1p49) {
            end = std::to_chars(standard, standard + sizeof standard, x,
                                std::chars_format::scientific, 16)
                      .ptr;
            ASSERT_EQ(decimalOf(full), decimalOf(std::string(standard, end))) << full;
        } else {
            ASSERT_EQ(full, text);
        }
    }
    // The JSON library's digits are longer, or farther from the double, only now and then.
    EXPECT_GT(sameAsLibrary, total * 99 / 100);
}

// A document written into a text far too small at first: it grows and comes out whole,
// as the JSON library writes the same tree.
TEST(JsonText, DocumentsGrowAndMatchTheTree) {
    for (std::size_t expected : {std::size_t{0}, std::size_t{100000}}) {
        JsonText w(expected);
        nlohmann::json tree;
        w.openObject();
        w.key("empty").openArray();
        w.closeArray();
        w.key("inf").number(-HUGE_VAL);
        w.key("items").openArray();
        for (int i = 0; i < 500; ++i) {
            const double x = i * 0.25 - 60.0;
            w.nextItem();
            w.openObject();
            w.key("big").whole(-9223372036854775807LL - (i % 2));
            w.key("name").json("\"n\\\"" + std::to_string(i) + "\"");
            w.key("nan").number(std::nan(""));
            w.key("seen").boolean(i % 3 == 0);
            w.key("x").number(x);
            w.closeObject();
            // A piece written at a cursor, its room made at once (and grown) beforehand.
            w.nextItem();
            char *p = w.reserve(3 * kJsonNumberRoom);
            p = writeFullJsonNumber(put(p, "{\"y\":"), x / 3.0);
            p = writeJsonNumber(put(p, ",\"z\":"), -x);
            w.commit(put(p, "}"));
            tree["items"].push_back({{"big", -9223372036854775807LL - (i % 2)},
                                     {"name", "n\"" + std::to_string(i)},
                                     {"nan", std::nan("")},
                                     {"seen", i % 3 == 0},
                                     {"x", x}});
            tree["items"].push_back({{"y", x / 3.0}, {"z", -x}});
        }
        w.closeArray();
        w.closeObject();
        tree["empty"] = nlohmann::json::array();
        tree["inf"] = -HUGE_VAL;
        const std::string text = w.take();
        // Read back, the same document as the tree's text (a NaN and an infinity are null in
        // both), every number the same double.
        EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(tree.dump())) << expected;
        EXPECT_EQ(text.substr(0, 40), R"({"empty":[],"inf":null,"items":[{"big":-)");
    }
}

}  // namespace
}  // namespace gstation
