// The cache of downloaded data: $XDG_CACHE_HOME/gstation/ (or ~/.cache/gstation/), one file
// per source, an index of what each holds, and a lock that keeps two updates apart.
//
//   index.json          each source: name, URL, file, fetch and request times, validators,
//                       how many sets or transmitters, the last error
//   elements/KEY        the last good body of an element source, as the server sent it
//   transmitters/KEY    the last good transmitter list
//   lock                held (flock) by the update that runs
//
// Every file is written to a temporary file beside it, flushed and renamed over the old one,
// so a reader sees the old file or the new one whole, and a killed update leaves the old.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "elements/catalogue.h"
#include "elements/utc_time.h"

namespace gstation {

enum class SourceKind { Elements, Transmitters };

struct CachedSource {
    std::string key;  // the file's name in its folder, unique per source
    SourceKind kind = SourceKind::Elements;
    std::string name;  // as the user gave it: "amateur", "25544" or a URL
    std::string url;
    UnixTime fetched = 0.0;    // last good answer (a body kept, or "not modified"); 0: never
    UnixTime requested = 0.0;  // last request, whatever came of it
    std::string etag, lastModified;
    std::size_t count = 0;  // sets or transmitters in the file
    std::string lastError;  // of the last request; empty when it went well

    // elements/KEY or transmitters/KEY
    std::filesystem::path file() const;
};

struct CacheIndex {
    std::vector<CachedSource> sources;
    CachedSource *find(const std::string &key);
};

// The cache folder; throws std::runtime_error when neither XDG_CACHE_HOME nor HOME is set.
std::filesystem::path cacheFolder();

// The index of a folder: empty when there is none yet; throws std::runtime_error naming the
// file when it cannot be read or is not an index.
CacheIndex readIndex(const std::filesystem::path &folder);
void writeIndex(const std::filesystem::path &folder, const CacheIndex &index);

// Writes `text` to a temporary file beside `path`, flushes it to the disk and renames it
// over `path`; throws std::runtime_error with the system's reason. The folder is made first.
void writeFileAtomically(const std::filesystem::path &path, std::string_view text);

// Temporary files that a killed update left behind.
void removeLeftovers(const std::filesystem::path &folder);

// The update lock of a folder (an flock on "lock"), held while this lives. Waits for
// another update to finish up to `waitSeconds` (bounded: then throws std::runtime_error
// saying so). Says on `notice` (when given) that it waits.
class CacheLock {
  public:
    CacheLock(const std::filesystem::path &folder, double waitSeconds, std::ostream *notice);
    ~CacheLock();
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;

  private:
    int fd_ = -1;
};

// How long an update waits for another one: 300 s, or GSTATION_LOCK_SECONDS.
double lockWaitFromEnvironment();

// "3 min", "2.5 h", "4 days": an age for the messages.
std::string describeAge(double seconds);

// The element sets of every element source in the cache, merged (their files in the
// index's order); nothing when the cache holds none. A file that cannot be read is left
// out with a line on stderr. The catalogue's source names the sources and their age;
// `fetched` is the oldest of their fetch times.
std::optional<Catalogue> cachedCatalogue();

}  // namespace gstation
