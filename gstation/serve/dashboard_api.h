// What the dashboard's JSON and SVG endpoints answer, apart from HTTP: the passes of the
// coming hours, where the satellites are now, and the sky chart of one pass.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "elements/record_mapping.h"
#include "elements/tle.h"
#include "prediction/look.h"
#include "prediction/passes.h"
#include "serve/json_text.h"

namespace gstation {

// The station and element sets the dashboard shows, and its present.
struct DashboardSource {
    std::vector<ElementSet> sets;
    Station station;
    std::string source;             // where the sets came from
    std::function<UnixTime()> now;  // the dashboard's present (simulated or real)
    double speed = 1.0;             // how fast that present runs against the wall clock
    bool simulated = false;
    std::optional<UnixTime> fetched = std::nullopt;  // when downloaded (gstation update), if so
    // `gstation run --serve`: the plan of the service as JSON (that of gstation schedule
    // --json, with `in_progress`); none elsewhere. Called from the server's threads.
    std::function<std::string()> schedule = nullptr;
};

// Element data older than this is shown as a warning on the dashboard.
inline constexpr double kStaleDataHours = 72.0;

// The query of a request: parameter name to value (repeats allowed).
using Query = std::multimap<std::string, std::string>;

struct ApiAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    // When set, the body instead of `body`: one text shared read-only by every answer that
    // gives it (a large answer given again and again is then not copied).
    std::shared_ptr<const std::string> sharedBody;

    const std::string &text() const { return sharedBody ? *sharedBody : body; }
};

// A request the endpoints cannot answer: a 4xx status and a sentence saying why.
class RequestError : public std::runtime_error {
  public:
    RequestError(int status, const std::string &why) : std::runtime_error(why), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

inline constexpr double kDefaultPassHours = 24.0;
inline constexpr double kMaxPassHours = 72.0;
// The most satellites one map draws with their footprints and tracks.
inline constexpr std::size_t kMostMapSatellites = 16;

class DashboardApi {
  public:
    explicit DashboardApi(DashboardSource source);

    // /api/passes [?from=ISO-8601][&hours=H]: every pass from the start (default: the
    // present, to the minute) for H hours (default 24, at most 72), as `passes --json`,
    // with the data's age: "data_fetched" (ISO-8601, null when the sets were not
    // downloaded), "data_age_hours" (since the fetch, else since the newest epoch, on the
    // wall clock) and "data_stale" (older than kStaleDataHours).
    ApiAnswer passes(const Query &q);
    // /api/now [?catalog=N]: the look angles of every satellite (or one) at the present.
    ApiAnswer now(const Query &q);
    // /api/chart.svg ?catalog=N&aos=ISO-8601: the sky chart of that satellite's pass.
    ApiAnswer chart(const Query &q);
    // /api/map.svg [?catalog=N...]: the world map at the present: the station and its horizon
    // circle, day and night, and for each satellite named (catalog=N, repeated; without any, the
    // first kMostMapSatellites of the sets) its sub-satellite point, footprint and the ground track
    // of its next orbit.
    ApiAnswer map(const Query &q);
    // /api/schedule: the service's plan (404 where no schedule is run).
    ApiAnswer schedule(const Query &q);

    const DashboardSource &source() const { return source_; }

  private:
    struct CachedPasses {
        UnixTime from = 0.0;
        double hours = 0.0;
        std::shared_ptr<const std::string> body;
    };
    using SpareRecords = std::unique_ptr<std::vector<TrackedSatellite>>;
    std::size_t satelliteIndex(const std::string &catalogText) const;
    std::string passesText(UnixTime from, UnixTime to) const;
    void writeLook(JsonText &w, const Look &l) const;
    void writeNowEnd(JsonText &w, UnixTime t) const;
    // A copy of the prepared records for one request alone, and its return for the next.
    SpareRecords takeRecords();
    void giveBack(SpareRecords records);

    DashboardSource source_;
    // Each set's record prepared for the station, and the parts of /api/now that do not
    // change, as JSON text; the room its text is made in.
    std::vector<TrackedSatellite> prepared_;
    std::vector<std::string> namesJson_;
    std::string stationJson_, sourceJson_;
    std::size_t nowBytes_ = 0;
    // Copies of prepared_ that requests for every satellite compute in, one each, and give
    // back: not copied afresh for each request. As many as requests ran at once, a few kept.
    std::mutex spareMutex_;
    std::vector<SpareRecords> spare_;
    std::mutex searchMutex_;  // held while a search for /api/passes runs
    std::mutex cacheMutex_;
    CachedPasses cache_;  // the last search: the page asks for the same one again and again
};

}  // namespace gstation
