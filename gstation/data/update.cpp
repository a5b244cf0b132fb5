// The update of the cache, source by source.
#include "data/update.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "data/transmitters.h"
#include "elements/element_file.h"

namespace gstation {
namespace fs = std::filesystem;

namespace {

std::string environmentOr(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The CelesTrak GP query (GSTATION_CELESTRAK_GP points it elsewhere, for the tests).
std::string gpQuery() {
    return environmentOr("GSTATION_CELESTRAK_GP", "https://celestrak.org/NORAD/elements/gp.php");
}

// A short name for a URL's file: the FNV-1a hash of the URL.
std::string urlKey(const char *prefix, const std::string &url) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char ch : url) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 1099511628211ull;
    }
    return fmt::format("{}-{:016x}", prefix, hash);
}

bool isUrl(const std::string &text) {
    std::string lower = text.substr(0, 8);
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower.starts_with("http://") || lower.starts_with("https://") ||
           lower.starts_with("file://");
}

bool allOf(const std::string &s, int (*test)(int)) {
    return std::all_of(s.begin(), s.end(), [test](unsigned char ch) { return test(ch) != 0; });
}

int groupCharacter(int ch) {
    return std::isalnum(ch) || ch == '-' || ch == '_';
}

// Whether a source may be asked now; the reason to skip it otherwise.
std::string skipReason(const CachedSource *entry, const SourceRequest &wanted, bool force,
                       UnixTime now) {
    if (!entry || wanted.url.starts_with("file:")) return "";
    double sinceRequest = now - entry->requested, sinceFetch = now - entry->fetched;
    if (!force && entry->fetched > 0 && sinceFetch >= 0 && sinceFetch < kRefetchSeconds) {
        return fmt::format(
            "fetched {} ago; sources are asked at most every two hours (--force "
            "to ask now)",
            describeAge(sinceFetch));
    }
    if (sinceRequest >= 0 && sinceRequest < kForcedRefetchSeconds) {
        return fmt::format(
            "asked {} ago; a source is not asked again within ten minutes, "
            "even with --force",
            describeAge(sinceRequest));
    }
    return "";
}

// Whether a body that gave element sets came whole: a document that ends before its end
// (a truncated JSON or XML) or a last line cut short (an error on a line without its end)
// is refused, whatever sets came before.
bool whole(const std::string &body, const ParseResult &parsed, std::string &why) {
    for (const ParseError &e : parsed.errors) {
        if (e.message.find("not well-formed") != std::string::npos) {
            why = "the answer is cut short (" + e.describe() + ")";
            return false;
        }
    }
    std::optional<ElementFormat> format = detectFormat(body);
    bool lines = format == ElementFormat::TwoLine || format == ElementFormat::OmmCsv;
    std::size_t end = body.find_last_not_of(" \t");
    if (lines && parsed.errorCount && end != std::string::npos && body[end] != '\n') {
        why = "the answer is cut short (its last line has no end)";
        return false;
    }
    return true;
}

// Whether a body holds what its source should; how many sets or transmitters it holds, or
// (count 0) why it is refused.
std::size_t checkBody(const SourceRequest &wanted, const std::string &body, std::string &why) {
    try {
        if (wanted.kind == SourceKind::Transmitters) {
            std::size_t skipped = 0;
            std::vector<Transmitter> list = parseTransmitters(body, skipped);
            if (list.empty()) why = "it holds no transmitters";
            return list.size();
        }
        ParseResult parsed = readElementText(body, wanted.name);
        if (parsed.sets.empty()) {
            why = "it holds no element sets";
            if (!parsed.errors.empty()) why += " (" + parsed.errors.front().describe() + ")";
            return 0;
        }
        if (!whole(body, parsed, why)) return 0;
        return parsed.sets.size();
    } catch (const std::exception &e) {
        why = e.what();
        return 0;
    }
}

const char *unitOf(SourceKind kind) {
    return kind == SourceKind::Elements ? "sets" : "transmitters";
}

// What the cache still holds of a source whose update failed.
std::string keptCopy(const CachedSource &entry, bool haveCopy, UnixTime now) {
    if (!haveCopy) return "no copy of it is held";
    return fmt::format("the copy fetched {} ago stays in use ({} {})",
                       describeAge(now - entry.fetched), entry.count, unitOf(entry.kind));
}

// Draws "amateur: 120 kB" on a terminal while a body comes in, a few times a second.
class ProgressLine {
  public:
    ProgressLine(std::ostream &out, const std::string &name, bool draw)
        : out_(out), name_(name), draw_(draw) {}
    void operator()(std::size_t bytes) {
        auto now = std::chrono::steady_clock::now();
        if (!draw_ || now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        out_ << fmt::format("\r{}: {} kB ", name_, bytes / 1000) << std::flush;
        drawn_ = true;
    }
    void clear() {
        if (drawn_) out_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
        drawn_ = false;
    }

  private:
    std::ostream &out_;
    std::string name_;
    bool draw_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

void updateSource(const SourceRequest &wanted, const UpdateRun &run, const fs::path &folder,
                  CacheIndex &index, std::ostream &out, std::ostream &progress,
                  UpdateCounts &counts) {
    std::string name = printable(wanted.name);
    UnixTime now = currentTime();
    CachedSource *entry = index.find(wanted.key);
    if (std::string why = skipReason(entry, wanted, run.force, now); !why.empty()) {
        out << fmt::format("{}: skipped: {}\n", name, why);
        ++counts.skipped;
        return;
    }
    CachedSource fresh = entry ? *entry : CachedSource{};
    fresh.key = wanted.key;
    fresh.kind = wanted.kind;
    fresh.name = wanted.name;
    fresh.url = wanted.url;
    std::error_code ec;
    bool haveCopy = entry && entry->fetched > 0 && fs::exists(folder / fresh.file(), ec);
    ProgressLine line(progress, name, run.terminal);
    FetchRequest request{wanted.url,
                         haveCopy ? fresh.etag : "",
                         haveCopy ? fresh.lastModified : "",
                         run.caFile,
                         run.bounds,
                         [&line](std::size_t bytes) { line(bytes); }};
    FetchResult r = fetch(request);
    line.clear();
    // A request the server answered counts for the ten-minute rule; one that reached no
    // server (no connection, a refused certificate) does not.
    if (r.status != 0) fresh.requested = now;
    std::string why = r.error;
    if (r.outcome == FetchResult::Outcome::Body) {
        std::size_t count = checkBody(wanted, r.body, why);
        if (count) {
            writeFileAtomically(folder / fresh.file(), r.body);
            fresh.fetched = now;
            fresh.etag = r.etag;
            fresh.lastModified = r.lastModified;
            fresh.count = count;
            out << fmt::format("{}: {} {}, {} kB in {:.1f} s\n", name, count, unitOf(wanted.kind),
                               (r.body.size() + 999) / 1000, r.seconds);
            ++counts.fetched;
        } else {
            why = "refused: " + why;
        }
    } else if (r.outcome == FetchResult::Outcome::NotModified) {
        fresh.fetched = now;
        out << fmt::format("{}: unchanged since the last fetch ({} {}), {:.1f} s\n", name,
                           fresh.count, unitOf(wanted.kind), r.seconds);
        ++counts.unchanged;
        why.clear();
    }
    fresh.lastError = printable(why);
    if (!why.empty()) {
        out << fmt::format("{}: failed: {}; {}\n", name, printable(why),
                           keptCopy(fresh, haveCopy, now));
        ++counts.failed;
    }
    if (entry) {
        *entry = fresh;
    } else {
        index.sources.push_back(fresh);
    }
    writeIndex(folder, index);
}

}  // namespace

SourceRequest elementSource(const std::string &text) {
    SourceRequest s;
    s.kind = SourceKind::Elements;
    s.name = text;
    if (isUrl(text)) {
        s.url = text;
        s.key = urlKey("url", text);
    } else if (!text.empty() && text.size() <= 9 && allOf(text, isdigit)) {
        std::string number = std::to_string(std::stol(text));
        s.url = gpQuery() + "?CATNR=" + number + "&FORMAT=json";
        s.key = "celestrak-catnr-" + number;
    } else if (!text.empty() && text.size() <= 40 && allOf(text, groupCharacter)) {
        std::string group = text;
        for (char &ch : group)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        s.url = gpQuery() + "?GROUP=" + group + "&FORMAT=json";
        s.key = "celestrak-group-" + group;
    } else {
        throw std::invalid_argument(fmt::format(
            "source '{}' is not a CelesTrak group name (amateur, weather, stations, ...), a "
            "catalog number or an http, https or file URL",
            printable(text)));
    }
    return s;
}

SourceRequest transmitterSource(const std::string &url) {
    if (!isUrl(url)) {
        throw std::invalid_argument(
            fmt::format("transmitter list '{}' is not an http, https or file URL", printable(url)));
    }
    return SourceRequest{SourceKind::Transmitters, url, url, urlKey("list", url)};
}

std::vector<std::string> defaultElementSources() {
    return {"amateur", "weather"};
}

std::string defaultTransmitterUrl() {
    return environmentOr("GSTATION_TRANSMITTERS_URL",
                         "https://db.satnogs.org/api/transmitters/?format=json");
}

UpdateCounts runUpdate(const UpdateRun &run, std::ostream &out, std::ostream &progress) {
    fs::path folder = cacheFolder();
    CacheLock lock(folder, run.lockWaitSeconds, &progress);
    removeLeftovers(folder);
    CacheIndex index;
    try {
        index = readIndex(folder);
    } catch (const std::runtime_error &e) {
        // The files stay; the index is made anew as the sources are fetched again.
        progress << "gstation: warning: " << printable(e.what()) << "; starting a new index\n";
    }
    UpdateCounts counts;
    for (const SourceRequest &wanted : run.sources)
        updateSource(wanted, run, folder, index, out, progress, counts);
    return counts;
}

}  // namespace gstation
