// `gstation update` without the command line: which URL a source names, whether it may be
// asked now, and the fetch, check and store of each source under the cache's lock.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "data/cache.h"
#include "data/http_fetch.h"

namespace gstation {

// A source is not asked again within two hours of its last good answer (the providers
// update about that often; CelesTrak refuses clients that ask more often), unless forced,
// and never within ten minutes of its last request. File URLs are not held to either.
inline constexpr double kRefetchSeconds = 2 * 3600.0;
inline constexpr double kForcedRefetchSeconds = 10 * 60.0;

struct SourceRequest {
    SourceKind kind = SourceKind::Elements;
    std::string name;  // as given
    std::string url;
    std::string key;  // its file's name in the cache
};

// A CelesTrak group name ("amateur": the GP query in OMM JSON), a catalog number of up to
// nine digits ("25544"), or an http, https or file URL of any element form. Throws
// std::invalid_argument saying what a source may be.
SourceRequest elementSource(const std::string &text);
// A transmitter list at an http, https or file URL.
SourceRequest transmitterSource(const std::string &url);

// The sources of an update without any named: CelesTrak's amateur and weather groups.
std::vector<std::string> defaultElementSources();
// SatNOGS DB's transmitter list in JSON.
std::string defaultTransmitterUrl();

struct UpdateRun {
    std::vector<SourceRequest> sources;
    bool force = false;
    std::string caFile;
    FetchBounds bounds;
    double lockWaitSeconds = 300.0;
    bool terminal = false;  // progress drawn on `progress` while a body comes in
};

struct UpdateCounts {
    std::size_t fetched = 0, unchanged = 0, skipped = 0, failed = 0;
};

// Runs the update: one line per source on `out` (what came of it, how much, how long),
// warnings and the live progress on `progress`. A failed source keeps its last good copy.
// Throws std::runtime_error when the cache cannot be locked or written.
UpdateCounts runUpdate(const UpdateRun &run, std::ostream &out, std::ostream &progress);

}  // namespace gstation
