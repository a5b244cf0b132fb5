// The cache's files, its index and its lock.
#include "data/cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "elements/element_file.h"

namespace gstation {
namespace fs = std::filesystem;

namespace {

constexpr const char *kIndexName = "index.json";
constexpr const char *kTemporaryPrefix = ".partial-";
constexpr std::uintmax_t kLargestIndex = 4 << 20;  // a few hundred sources at most

[[noreturn]] void systemError(const std::string &what, const fs::path &path) {
    throw std::runtime_error(fmt::format("{} '{}': {}", what, path.string(), std::strerror(errno)));
}

const char *kindName(SourceKind kind) {
    return kind == SourceKind::Elements ? "elements" : "transmitters";
}

nlohmann::json toJson(const CachedSource &s) {
    return {{"key", s.key},         {"kind", kindName(s.kind)},
            {"name", s.name},       {"url", s.url},
            {"fetched", s.fetched}, {"requested", s.requested},
            {"etag", s.etag},       {"last_modified", s.lastModified},
            {"count", s.count},     {"last_error", s.lastError}};
}

// A key names a file: letters, digits, '-' and '.', never a path.
bool safeKey(const std::string &key) {
    if (key.empty() || key.size() > 100 || key[0] == '.') return false;
    for (char ch : key) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.' && ch != '_')
            return false;
    }
    return true;
}

CachedSource fromJson(const nlohmann::json &j) {
    CachedSource s;
    s.key = j.at("key").get<std::string>();
    if (!safeKey(s.key)) throw std::runtime_error("a source key that is no file name");
    std::string kind = j.at("kind").get<std::string>();
    if (kind != "elements" && kind != "transmitters")
        throw std::runtime_error("a source of unknown kind");
    s.kind = kind == "elements" ? SourceKind::Elements : SourceKind::Transmitters;
    s.name = j.at("name").get<std::string>();
    s.url = j.at("url").get<std::string>();
    s.fetched = j.at("fetched").get<double>();
    s.requested = j.at("requested").get<double>();
    s.etag = j.value("etag", "");
    s.lastModified = j.value("last_modified", "");
    s.count = j.value("count", std::size_t{0});
    s.lastError = j.value("last_error", "");
    return s;
}

std::string readSmallFile(const fs::path &path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        throw std::runtime_error(fmt::format("cannot read '{}': {}", path.string(), ec.message()));
    if (size > kLargestIndex)
        throw std::runtime_error(fmt::format("'{}' is too large for an index", path.string()));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error(fmt::format("cannot read '{}'", path.string()));
    return text.str();
}

}  // namespace

fs::path CachedSource::file() const {
    return fs::path(kindName(kind)) / key;
}

CachedSource *CacheIndex::find(const std::string &key) {
    for (CachedSource &s : sources) {
        if (s.key == key) return &s;
    }
    return nullptr;
}

fs::path cacheFolder() {
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return fs::path(xdg) / "gstation";
    if (const char *home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "gstation";
    throw std::runtime_error("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
}

CacheIndex readIndex(const fs::path &folder) {
    fs::path path = folder / kIndexName;
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    std::string text = readSmallFile(path);
    CacheIndex index;
    try {
        nlohmann::json j = nlohmann::json::parse(text);
        for (const nlohmann::json &s : j.at("sources"))
            index.sources.push_back(fromJson(s));
    } catch (const std::exception &e) {
        throw std::runtime_error(
            fmt::format("'{}' is not a cache index ({})", path.string(), printable(e.what())));
    }
    return index;
}

void writeIndex(const fs::path &folder, const CacheIndex &index) {
    nlohmann::json sources = nlohmann::json::array();
    for (const CachedSource &s : index.sources)
        sources.push_back(toJson(s));
    nlohmann::json j{{"version", 1}, {"sources", sources}};
    writeFileAtomically(folder / kIndexName,
                        j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void writeFileAtomically(const fs::path &path, std::string_view text) {
    fs::path folder = path.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error(
            fmt::format("cannot make '{}': {}", folder.string(), ec.message()));
    std::string temporary =
        (folder / (kTemporaryPrefix + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) systemError("cannot write in", folder);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (ok) saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        systemError("cannot write", path);
    }
    // The rename itself reaches the disk with the folder.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void removeLeftovers(const fs::path &folder) {
    for (const char *sub : {".", "elements", "transmitters"}) {
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(folder / sub, ec)) {
            if (e.path().filename().string().starts_with(kTemporaryPrefix)) {
                std::error_code ignored;
                fs::remove(e.path(), ignored);
            }
        }
    }
}

CacheLock::CacheLock(const fs::path &folder, double waitSeconds, std::ostream *notice) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error(
            fmt::format("cannot make '{}': {}", folder.string(), ec.message()));
    fs::path path = folder / "lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) systemError("cannot open", path);
    using Clock = std::chrono::steady_clock;
    Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(waitSeconds));
    bool told = false;
    // Bounded: gives up after waitSeconds of another update holding the lock.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd_);
            systemError("cannot lock", path);
        }
        if (Clock::now() >= until) {
            ::close(fd_);
            throw std::runtime_error(fmt::format(
                "another gstation update has held the cache for {:g} s; try again later",
                waitSeconds));
        }
        if (notice && !told) *notice << "gstation: waiting for another update to finish\n";
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

CacheLock::~CacheLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the file gives the lock back
}

double lockWaitFromEnvironment() {
    if (const char *text = std::getenv("GSTATION_LOCK_SECONDS"); text && *text) {
        char *end = nullptr;
        double v = std::strtod(text, &end);
        if (end && !*end && v >= 0 && v < 1e6) return v;
    }
    return 300.0;
}

std::string describeAge(double seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 90) return fmt::format("{:.0f} s", seconds);
    if (seconds < 90 * 60) return fmt::format("{:.0f} min", seconds / 60);
    if (seconds < 48 * 3600) return fmt::format("{:.1f} h", seconds / 3600);
    return fmt::format("{:.0f} days", seconds / 86400);
}

std::optional<Catalogue> cachedCatalogue() {
    fs::path folder = cacheFolder();
    CacheIndex index = readIndex(folder);
    Catalogue cat;
    UnixTime now = currentTime();
    std::string names;
    for (const CachedSource &s : index.sources) {
        if (s.kind != SourceKind::Elements || s.fetched <= 0) continue;
        try {
            ParseResult parsed = readElements((folder / s.file()).string());
            for (ElementSet &set : parsed.sets)
                cat.sets.push_back(std::move(set));
        } catch (const std::exception &e) {
            std::cerr << "gstation: the cached copy of " << printable(s.name)
                      << " is left out: " << printable(e.what()) << "\n";
            continue;
        }
        names += fmt::format("{}{} ({} old)", names.empty() ? "" : ", ", printable(s.name),
                             describeAge(now - s.fetched));
        cat.fetched = cat.fetched ? std::min(*cat.fetched, s.fetched) : s.fetched;
    }
    if (cat.sets.empty()) return std::nullopt;
    cat.source = "cached " + names;
    return cat;
}

}  // namespace gstation
