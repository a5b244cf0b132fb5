// Pass prediction: when each satellite rises above and sets below the station's horizon.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "elements/record_mapping.h"

namespace gstation {

// The station's horizon: the elevation (deg) below which a satellite counts as hidden,
// by azimuth. Without points it is 0 everywhere; one point makes it the same everywhere;
// more are joined by straight lines in azimuth, the last back to the first across north.
struct Horizon {
    struct Point {
        double azimuth;    // deg, 0 to 360
        double elevation;  // deg, -90 to 90
    };
    std::vector<Point> mask;  // sorted by azimuth (see sorted())

    double at(double azimuthDeg) const;
    double lowest() const;   // the lowest elevation at any azimuth
    double highest() const;  // the highest
    // The same horizon with its points folded into [0, 360) and sorted by azimuth.
    static Horizon sorted(std::vector<Point> points);
    static Horizon constant(double elevation) { return Horizon{{Point{0.0, elevation}}}; }
    bool operator==(const Horizon &) const = default;
};

// What the orbit library gave at one instant of a pass, as the pass's details need it.
struct PassMoment {
    double rangeRate = 0.0;       // km/s, positive when receding
    double sunDeclination = 0.0;  // the sub-solar point, deg
    double sunLongitude = 0.0;
    bool eclipsed = false;
    bool visible = false;  // the library's flag
    bool operator==(const PassMoment &) const = default;
};

struct PassMoments {
    PassMoment aos, tca, los;
    bool operator==(const PassMoments &) const = default;
};

struct Pass {
    std::size_t satellite = 0;  // index into the element sets searched
    std::size_t station = 0;    // index into the stations searched
    UnixTime aos = 0.0;         // rise above the horizon (the mask where there is one)
    UnixTime tca = 0.0;         // culmination: the highest elevation
    UnixTime los = 0.0;         // set below the horizon
    double maxElevation = 0.0;  // deg
    double aosAzimuth = 0.0;    // deg, 0 to 360
    double tcaAzimuth = 0.0;
    double losAzimuth = 0.0;
    bool visible = false;            // seen by eye at some instant of the pass
    bool risesBeforeWindow = false;  // above the horizon when the window opens
    bool setsAfterWindow = false;    // still above the horizon when it closes

    double duration() const { return los - aos; }
    bool operator==(const Pass &) const = default;
};

// A satellite with no horizon crossing in the whole window: always up or never up.
struct SteadySatellite {
    std::size_t satellite = 0;
    std::size_t station = 0;
    bool alwaysUp = false;
    double minElevation = 0.0;  // over the window, deg
    double maxElevation = 0.0;
};

struct PassResult {
    std::vector<Pass> passes;  // sorted by AOS
    // The library's outputs at AOS, TCA and LOS of each pass as the search found them, so
    // that the details need not ask again: one for each pass of a (set, station) pair's
    // result, none in the merged result of findPasses.
    std::vector<PassMoments> moments;
    std::vector<SteadySatellite> steady;
    std::size_t propagations = 0;  // calls of the orbit library the search made
};

struct PassSearch {
    PassSearch() = default;
    PassSearch(UnixTime from_, UnixTime to_, double minElevation_ = 0.0, unsigned threads_ = 0)
        : from(from_), to(to_), minElevation(minElevation_), threads(threads_) {}

    UnixTime from = 0.0;
    UnixTime to = 0.0;
    double minElevation = 0.0;  // keep passes whose maximum reaches this, deg
    unsigned threads = 0;       // 0: as many as the process may run on (see searchThreads)
    // Called now and then from the calling thread with (satellites done, total).
    std::function<void(std::size_t, std::size_t)> progress;
    Horizon horizon;  // the same at every station
    // When set, the results of each (set, station) pair, passes filtered by minElevation,
    // are handed over here as they are complete, in the order of the pairs (set by set,
    // each set's stations in turn), from the calling thread; findPasses then returns only
    // the count of propagations.
    std::function<void(PassResult &&)> deliver;
    // When set, called with the result of each (set, station) pair, its passes filtered, on
    // the thread that searched it (any of them, several at once) before it is handed over:
    // further work on the passes there shares the search's threads.
    std::function<void(PassResult &)> prepare;
};

// The order of a merged list of passes: by AOS, then by set, then by station.
bool passOrder(const Pass &a, const Pass &b);

// Every pass in [from, to] of every set, a pass counting when any part of it
// lies in the window; its true AOS and LOS are given even outside the window. A thread
// that runs out of memory leaves its work to the others and to the calling thread; a
// failure there, or any other failure of the search, is thrown on the calling thread.
PassResult findPasses(const std::vector<ElementSet> &sets, const Station &station,
                      const PassSearch &search);
// The same over several stations: the work is shared out by (set, station) pairs.
PassResult findPasses(const std::vector<ElementSet> &sets, const std::vector<Station> &stations,
                      const PassSearch &search);

// The passes of one satellite (the search of findPasses, on the calling thread).
PassResult findSatellitePasses(const ElementSet &set, std::size_t index, const Station &station,
                               UnixTime from, UnixTime to, const Horizon &horizon = {});

// Points of a pass from AOS to LOS, for drawing: at most every `step` seconds.
struct SkyPoint {
    UnixTime time;
    double azimuth;  // deg, 0 to 360
    double elevation;
};
std::vector<SkyPoint> passTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                double step);

// The fastest the sine of the sun's elevation can change at the record's station, 1/s, with a
// tenth to spare: the station turns with the earth at its distance cos(latitude) from the
// axis, and the sun's declination moves at most half a degree a day. The search and the
// details pass over the samples under a sky it shows bright.
double sunUpRate(const SatelliteRecord &r);

// Azimuth folded into [0, 360).
double foldAzimuth(double azimuth);

// The number of processors this process may run on.
unsigned usableProcessors();

// The most threads a search starts, whatever is asked: more only cost memory.
inline constexpr unsigned kMaxSearchThreads = 64;
// The threads a search asking for `asked` starts (0: one per usable processor), at most
// kMaxSearchThreads; fewer when the system refuses more.
unsigned searchThreads(unsigned asked);

}  // namespace gstation
