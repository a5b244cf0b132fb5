// OMM records in CSV, XML and JSON, read and written.
#include "elements/omm.h"

#include <fmt/format.h>
#include <libxml/xmlreader.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "elements/utc_time.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

// The keys written, in the order the common exports use.
constexpr const char *kKeys[] = {"OBJECT_NAME",     "OBJECT_ID",           "EPOCH",
                                 "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
                                 "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER",   "MEAN_ANOMALY",
                                 "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
                                 "ELEMENT_SET_NO",  "REV_AT_EPOCH",        "BSTAR",
                                 "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT"};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Reads the keys of one record, remembering the first key that fails.
class RecordReader {
  public:
    explicit RecordReader(const OmmLookup &lookup) : lookup_(lookup) {}
    bool ok() const { return key_.empty(); }
    const std::string &key() const { return key_; }
    const std::string &why() const { return why_; }

    const std::string *text(const char *key, bool required) {
        const std::string *value = lookup_(key);
        if (!value && required) fail(key, "is missing");
        return value;
    }

    double number(const char *key, double low, double high) {
        const std::string *value = text(key, true);
        if (!value) return 0.0;
        std::string_view s = trimmed(*value);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        double x = 0.0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(x)) {
            fail(key, fmt::format("'{}' is not a number", *value));
        } else if (!(x >= low && x <= high)) {
            fail(key, fmt::format("{} is outside {} to {}", x, low, high));
        }
        return x;
    }

    long integer(const char *key, long high, bool required) {
        const std::string *value = text(key, required);
        if (!value) return 0;
        std::string_view s = trimmed(*value);
        long x = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
            fail(key, fmt::format("'{}' is not a whole number", *value));
        } else if (x < 0 || x > high) {
            fail(key, fmt::format("{} is outside 0 to {}", x, high));
        }
        return x;
    }

    void fail(const char *key, std::string why) {
        if (!ok()) return;
        key_ = key;
        why_ = std::move(why);
    }

  private:
    const OmmLookup &lookup_;
    std::string key_, why_;
};

// "2020-10-13T04:52:48.472320" or the day-of-year form "2020-287T04:52:48.472320".
std::optional<UnixTime> parseEpoch(std::string_view text, std::string &why) {
    text = trimmed(text);
    std::size_t t = text.find_first_of("Tt ");
    std::string_view date = text.substr(0, t);
    if (date.size() == 8 && date[4] == '-') {
        int year = 0, day = 0;
        auto y = std::from_chars(date.data(), date.data() + 4, year);
        auto d = std::from_chars(date.data() + 5, date.data() + 8, day);
        if (y.ec != std::errc() || d.ec != std::errc() || d.ptr != date.data() + 8 || day < 1 ||
            day > 366) {
            why = "expected YYYY-MM-DDTHH:MM:SS or YYYY-DDDTHH:MM:SS";
            return std::nullopt;
        }
        std::string rest = fmt::format("{:04d}-01-01{}", year, text.substr(8));
        auto start = parseIsoTime(rest, why);
        if (!start) return std::nullopt;
        if (day > daysFromCivil(CivilDate{year + 1, 1, 1}) - daysFromCivil(CivilDate{year, 1, 1})) {
            why = "no such date";  // day 366 of a year of 365 days
            return std::nullopt;
        }
        return *start + (day - 1) * 86400.0;
    }
    return parseIsoTime(text, why);
}

}  // namespace

bool elementSetFromOmm(const OmmLookup &lookup, ElementSet &set, std::string &key,
                       std::string &why) {
    RecordReader r(lookup);
    ElementSet s;
    if (const std::string *name = r.text("OBJECT_NAME", false)) s.name = cleanName(trimmed(*name));
    if (const std::string *id = r.text("OBJECT_ID", false)) s.objectId = cleanName(trimmed(*id));
    if (const std::string *epoch = r.text("EPOCH", true)) {
        std::string problem;
        auto t = parseEpoch(*epoch, problem);
        if (!t) {
            r.fail("EPOCH", fmt::format("'{}': {}", *epoch, problem));
        } else {
            double days = std::floor(*t / 86400.0);
            int year = civilFromDays(static_cast<std::int64_t>(days)).year;
            if (year < kFirstEpochYear || year > kLastEpochYear) {
                r.fail("EPOCH", fmt::format("year {} is outside {} to {}", year, kFirstEpochYear,
                                            kLastEpochYear));
            }
            auto jan1 = static_cast<double>(daysFromCivil(CivilDate{year, 1, 1}));
            s.epochYear = year;
            s.epochDay = *t / 86400.0 - jan1 + 1.0;
        }
    }
    s.meanMotion = r.number("MEAN_MOTION", 0.0, 1e3);
    s.eccentricity = r.number("ECCENTRICITY", 0.0, 0.9999999);
    s.inclination = r.number("INCLINATION", 0.0, 180.0);
    s.ascendingNode = r.number("RA_OF_ASC_NODE", 0.0, 360.0);
    s.argumentOfPerigee = r.number("ARG_OF_PERICENTER", 0.0, 360.0);
    s.meanAnomaly = r.number("MEAN_ANOMALY", 0.0, 360.0);
    s.catalogNumber = static_cast<int>(r.integer("NORAD_CAT_ID", kMaxOmmCatalog, true));
    s.bstar = r.number("BSTAR", -1e3, 1e3);
    s.meanMotionDot2 = r.number("MEAN_MOTION_DOT", -1e3, 1e3);
    s.meanMotionDdot6 = r.number("MEAN_MOTION_DDOT", -1e3, 1e3);
    s.revolutionNumber = static_cast<int>(r.integer("REV_AT_EPOCH", 999999999, true));
    s.elementSetNumber = static_cast<int>(r.integer("ELEMENT_SET_NO", 999999999, false));
    s.ephemerisType = static_cast<int>(r.integer("EPHEMERIS_TYPE", 9, false));
    if (const std::string *c = r.text("CLASSIFICATION_TYPE", false)) {
        std::string_view v = trimmed(*c);
        s.classification =
            v.size() == 1 && (v[0] == 'U' || v[0] == 'C' || v[0] == 'S') ? v[0] : 'U';
    }
    if (r.ok() && !(s.meanMotion > 0.0)) r.fail("MEAN_MOTION", "must be above 0");
    if (!r.ok()) {
        key = r.key();
        why = r.why();
        return false;
    }
    set = std::move(s);
    return true;
}

namespace {

// Keeps at most one byte more than a value may have: enough to tell that it is too long.
void keepBounded(std::string &into, std::string_view text) {
    std::size_t room = kMaxOmmValueBytes + 1 - std::min(into.size(), kMaxOmmValueBytes + 1);
    into.append(text.substr(0, room));
}

// Turns a record's fields into a set or an error at `place`.
void addRecord(const std::map<std::string, std::string, std::less<>> &fields, ParseError place,
               ParseResult &result) {
    std::string overlong;  // the first key read whose value is longer than a value may be
    OmmLookup lookup = [&](std::string_view key) -> const std::string * {
        auto it = fields.find(key);
        if (it == fields.end()) return nullptr;
        if (it->second.size() > kMaxOmmValueBytes) {
            if (overlong.empty()) overlong = key;
            return nullptr;
        }
        return &it->second;
    };
    ElementSet set;
    std::string key, why;
    bool read = elementSetFromOmm(lookup, set, key, why);
    if (!overlong.empty()) {
        place.message = fmt::format("{} is longer than {} bytes", overlong, kMaxOmmValueBytes);
        result.reject(std::move(place));
    } else if (read) {
        result.sets.push_back(std::move(set));
    } else {
        place.message = fmt::format("{} {}", key, why);
        result.reject(std::move(place));
    }
}

// The fields of one CSV line: commas separate, double quotes enclose a field with commas
// (a doubled quote inside stands for one). False when a quote is left open.
bool splitCsv(std::string_view line, std::vector<std::string> &fields) {
    fields.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                fields.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return !quoted;
}

}  // namespace

void OmmCsvReader::line(std::string_view raw) {
    int number = ++number_;
    while (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    if (trimmed(raw).empty()) return;
    auto reject = [&](int column, std::string message) {
        result_.reject(ParseError{file_, number, column, std::move(message), {}});
    };
    if (std::size_t tab = raw.find('\t'); tab != std::string_view::npos) {
        reject(static_cast<int>(tab) + 1, "a tab: fields are separated by commas");
        return;
    }
    std::vector<std::string> fields;
    if (!splitCsv(raw, fields)) {
        reject(0, "a quoted field is not closed");
        return;
    }
    if (header_.empty()) {
        for (std::string &f : fields)
            header_.emplace_back(trimmed(f));
        return;
    }
    if (fields.size() != header_.size()) {
        reject(0, fmt::format("{} fields, the header names {}", fields.size(), header_.size()));
        return;
    }
    std::map<std::string, std::string, std::less<>> record;
    for (std::size_t i = 0; i < fields.size(); ++i)
        record.emplace(header_[i], std::move(fields[i]));
    addRecord(record, ParseError{file_, number, 0, {}, {}}, result_);
}

void readOmmCsv(std::string_view text, const std::string &fileName, ParseResult &result) {
    OmmCsvReader reader(result, fileName);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        reader.line(text.substr(pos, end - pos));
        pos = end + 1;
    }
}

namespace {

std::string fromXml(const xmlChar *text) {
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string();
}

// The position just past the first `end` from `at`, or the text's end.
std::size_t past(std::string_view text, std::size_t at, std::string_view end) {
    std::size_t found = text.find(end, at);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// The line of the first element with more than kMaxXmlAttributes attributes, or of a
// declaration (the document type with its internal subset) with more quoted values than
// that; 0 when there is none. One pass: comments, CDATA sections and processing
// instructions are skipped, a quoted value is passed whole (a '>' in it ends nothing).
int crowdedMarkup(std::string_view text) {
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = past(text, i, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = past(text, i, "]]>");
        } else if (rest.starts_with("<?")) {
            i = past(text, i, "?>");
        } else {
            std::size_t quoted = 0;
            int depth = 0;  // of the internal subset's brackets
            for (++i; i < text.size() && !(text[i] == '>' && depth <= 0); ++i) {
                char ch = text[i];
                if (ch == '"' || ch == '\'') {
                    i = past(text, i + 1, std::string_view(&ch, 1)) - 1;
                    if (++quoted > kMaxXmlAttributes)
                        return 1 +
                               static_cast<int>(std::count(text.begin(), text.begin() + i, '\n'));
                } else if (ch == '[' || ch == ']') {
                    depth += ch == '[' ? 1 : -1;
                } else if (ch == '<' && depth > 0 && text.substr(i).starts_with("<!--")) {
                    i = past(text, i, "-->") - 1;
                } else if (ch == '<' && depth > 0 && text.substr(i).starts_with("<?")) {
                    i = past(text, i, "?>") - 1;
                }
            }
        }
    }
    return 0;
}

}  // namespace

// Streams the document: every <omm> element is one record, its leaf elements the keys.
// No network, no external entities; the reader keeps one record at a time.
void readOmmXml(std::string_view text, const std::string &fileName, ParseResult &result) {
    if (int line = crowdedMarkup(text)) {
        result.reject(ParseError{
            fileName,
            line,
            0,
            fmt::format("more than {} attributes in one element (or quoted values in the "
                        "document type): the document is not read",
                        kMaxXmlAttributes),
            {}});
        return;
    }
    std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
        xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeTextReader);
    if (!reader) {
        result.reject(ParseError{fileName, 0, 0, "cannot read the XML document", "/"});
        return;
    }
    std::map<std::string, std::string, std::less<>> fields;
    std::string root, current;
    int records = 0;
    bool inRecord = false;
    auto finishRecord = [&] {
        std::string path = root == "omm" ? "/omm" : fmt::format("/{}/omm[{}]", root, records);
        addRecord(fields, ParseError{fileName, 0, 0, {}, path}, result);
        fields.clear();
        inRecord = false;
    };
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        int type = xmlTextReaderNodeType(reader.get());
        std::string name = fromXml(xmlTextReaderConstLocalName(reader.get()));
        if (type == XML_READER_TYPE_ELEMENT) {
            if (root.empty()) root = name;
            bool empty = xmlTextReaderIsEmptyElement(reader.get()) != 0;
            if (name == "omm") {
                inRecord = true;
                ++records;
                if (empty) finishRecord();
            } else if (inRecord) {
                current = empty ? std::string() : name;
            }
        } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) && inRecord &&
                   !current.empty()) {
            auto *value = reinterpret_cast<const char *>(xmlTextReaderConstValue(reader.get()));
            keepBounded(fields[current], value ? value : "");
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (name == "omm" && inRecord) finishRecord();
            current.clear();
        }
    }
    if (status < 0) {
        int line = xmlTextReaderGetParserLineNumber(reader.get());
        result.reject(ParseError{fileName, line, 0, "the XML document is not well-formed", {}});
    } else if (records == 0) {
        result.reject(ParseError{fileName, 0, 0, "no <omm> element in the document", "/"});
    }
}

namespace {

// Collects the members of each object of the top-level array (or of a top-level object),
// one record at a time; nested arrays and objects are left out.
class JsonRecords : public nlohmann::json_sax<nlohmann::json> {
  public:
    JsonRecords(const std::string &file, ParseResult &result) : file_(file), result_(result) {}

    bool null() override { return value("null"); }
    bool boolean(bool b) override { return value(b ? "true" : "false"); }
    bool number_integer(number_integer_t n) override { return value(std::to_string(n)); }
    bool number_unsigned(number_unsigned_t n) override { return value(std::to_string(n)); }
    bool number_float(number_float_t, const string_t &text) override { return value(text); }
    bool string(string_t &s) override { return value(s); }
    bool binary(binary_t &) override { return true; }
    bool key(string_t &k) override {
        key_.assign(std::string_view(k).substr(0, kMaxOmmValueBytes));  // longer: no key of ours
        return true;
    }
    bool start_object(std::size_t) override {
        ++depth_;
        if (depth_ == recordDepth()) fields_.clear();
        return true;
    }
    bool end_object() override {
        if (depth_ == recordDepth()) {
            addRecord(fields_, ParseError{file_, 0, 0, {}, fmt::format("[{}]", records_)}, result_);
            ++records_;
        }
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) topArray_ = true;
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &) override {
        result_.reject(ParseError{
            file_, 0, 0, fmt::format("the JSON text is not well-formed at byte {}", position),
            fmt::format("[{}]", records_)});
        return false;
    }
    std::size_t records() const { return records_; }

  private:
    int recordDepth() const { return topArray_ ? 2 : 1; }
    bool value(std::string_view text) {
        if (depth_ == recordDepth()) {
            std::string &field = fields_[key_];
            field.clear();
            keepBounded(field, text);
        }
        return true;
    }

    const std::string &file_;
    ParseResult &result_;
    std::map<std::string, std::string, std::less<>> fields_;
    std::string key_;
    int depth_ = 0;
    bool topArray_ = false;
    std::size_t records_ = 0;
};

}  // namespace

void readOmmJson(std::string_view text, const std::string &fileName, ParseResult &result) {
    JsonRecords records(fileName, result);
    nlohmann::json::sax_parse(text.begin(), text.end(), &records);
}

std::string ommEpoch(const ElementSet &set) {
    double days = static_cast<double>(daysFromCivil(CivilDate{set.epochYear, 1, 1})) - 1.0;
    auto micros = std::llround((days + set.epochDay) * 86400.0 * 1e6);
    long long seconds = micros / 1000000;
    long long fraction = micros % 1000000;
    if (fraction < 0) fraction += 1000000, seconds -= 1;
    std::string whole = formatIso(static_cast<UnixTime>(seconds));  // "...T05:09:31Z"
    whole.pop_back();
    return fmt::format("{}.{:06d}", whole, fraction);
}

namespace {

// The record's values as text, in the order of kKeys.
std::vector<std::string> ommValues(const ElementSet &s) {
    return {s.name,
            s.objectId,
            ommEpoch(s),
            fmt::format("{}", s.meanMotion),
            fmt::format("{}", s.eccentricity),
            fmt::format("{}", s.inclination),
            fmt::format("{}", s.ascendingNode),
            fmt::format("{}", s.argumentOfPerigee),
            fmt::format("{}", s.meanAnomaly),
            fmt::format("{}", s.ephemerisType),
            std::string(1, s.classification),
            fmt::format("{}", s.catalogNumber),
            fmt::format("{}", s.elementSetNumber),
            fmt::format("{}", s.revolutionNumber),
            fmt::format("{}", s.bstar),
            fmt::format("{}", s.meanMotionDot2),
            fmt::format("{}", s.meanMotionDdot6)};
}

}  // namespace

std::string ommCsv(const std::vector<ElementSet> &sets) {
    std::string out;
    for (const char *key : kKeys)
        out += fmt::format("{}{}", out.empty() ? "" : ",", key);
    out += "\n";
    for (const ElementSet &s : sets) {
        std::vector<std::string> values = ommValues(s);
        for (std::size_t i = 0; i < values.size(); ++i)
            out += fmt::format("{}{}", i ? "," : "", csvField(values[i]));
        out += "\n";
    }
    return out;
}

std::string ommXml(const std::vector<ElementSet> &sets) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ndm xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:noNamespaceSchemaLocation=\"https://sanaregistry.org/r/ndmxml/"
        "ndmxml-1.0-master.xsd\">\n";
    auto element = [](const char *key, const std::string &value) {
        return fmt::format("<{0}>{1}</{0}>", key, xmlEscape(value));
    };
    for (const ElementSet &s : sets) {
        std::vector<std::string> v = ommValues(s);
        out +=
            "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\n<header><CREATION_DATE/><ORIGINATOR/>"
            "</header>\n<body><segment>\n<metadata>";
        out += element(kKeys[0], v[0]) + element(kKeys[1], v[1]);
        out +=
            "<CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC"
            "</TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata>\n"
            "<data><meanElements>";
        for (std::size_t i = 2; i <= 8; ++i)
            out += element(kKeys[i], v[i]);
        out += "</meanElements>\n<tleParameters>";
        for (std::size_t i = 9; i < v.size(); ++i)
            out += element(kKeys[i], v[i]);
        out += "</tleParameters></data>\n</segment></body></omm>\n";
    }
    return out + "</ndm>\n";
}

std::string ommJson(const std::vector<ElementSet> &sets) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const ElementSet &s : sets) {
        nlohmann::ordered_json j;
        j["OBJECT_NAME"] = s.name;
        j["OBJECT_ID"] = s.objectId;
        j["EPOCH"] = ommEpoch(s);
        j["MEAN_MOTION"] = s.meanMotion;
        j["ECCENTRICITY"] = s.eccentricity;
        j["INCLINATION"] = s.inclination;
        j["RA_OF_ASC_NODE"] = s.ascendingNode;
        j["ARG_OF_PERICENTER"] = s.argumentOfPerigee;
        j["MEAN_ANOMALY"] = s.meanAnomaly;
        j["EPHEMERIS_TYPE"] = s.ephemerisType;
        j["CLASSIFICATION_TYPE"] = std::string(1, s.classification);
        j["NORAD_CAT_ID"] = s.catalogNumber;
        j["ELEMENT_SET_NO"] = s.elementSetNumber;
        j["REV_AT_EPOCH"] = s.revolutionNumber;
        j["BSTAR"] = s.bstar;
        j["MEAN_MOTION_DOT"] = s.meanMotionDot2;
        j["MEAN_MOTION_DDOT"] = s.meanMotionDdot6;
        all.push_back(std::move(j));
    }
    return all.dump(1) + "\n";
}

}  // namespace gstation
