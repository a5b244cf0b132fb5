// The search of one satellite's passes from one station, shared by the files that make it
// up: the samples it keeps, the bounds of the satellite's motion, and the scanner that samples
// the window (pass_sampling.cpp), refines crossings and culminations (pass_refinement.cpp),
// follows a horizon mask (pass_horizon.cpp), tells whether a pass is seen by eye
// (pass_visibility.cpp) and assembles the passes (passes.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "elements/record_mapping.h"
#include "prediction/passes.h"

namespace gstation::pass_search {

inline constexpr int kMaxRefineSteps = 100;  // bound of every refinement; the interval is then
                                             // far below a second however it ended
inline constexpr double kSafety = 1.1;       // margin on the bounds of motion and size
// The coarse samples above a mask kept for the proofs along its passes (pass_horizon.cpp);
// past them the proofs take samples of their own.
inline constexpr std::size_t kMostUpSamples = 16384;

// What the search keeps of one call of the library.
struct Sample {
    UnixTime t = 0.0;
    double el = 0.0;        // deg
    double az = 0.0;        // deg, as the library gives it
    double above = 0.0;     // elevation above the horizon at that azimuth, deg
    double gap = 0.0;       // angle outside the cone of possible visibility, rad
    double offPlane = 0.0;  // sine of the station's angle from the orbit plane
    // The orbit plane's ascending node against the station's meridian, earth-fixed, rad.
    double nodeFromStation = 0.0;
    // The angle, in the orbit plane and forward along the orbit, from the satellite to the
    // station's projection on the plane, 0 to 2 pi.
    double ahead = 0.0;
    double range = 0.0;  // km
    // Asked of the library only where a pass needs them (see Scanner::lit): at AOS, TCA
    // and LOS and at the samples that look for the satellite seen by eye.
    bool lit = false;             // the five below are set
    double sunDeclination = 0.0;  // the sub-solar point, deg
    double sunLongitude = 0.0;
    bool eclipsed = false;
    bool visible = false;    // the library's flag
    double rangeRate = 0.0;  // km/s

    PassMoment moment() const {
        return PassMoment{rangeRate, sunDeclination, sunLongitude, eclipsed, visible};
    }
};

struct Crossing {
    Sample at;
    bool rising;
};

// A sampled maximum of the elevation: `top` above `before` and `after`.
struct SampledTop {
    Sample before, top, after;
};

// Bounds that hold for one satellite, one station and one horizon over a search window.
struct MotionBounds {
    double omegaMax = 0.0;     // fastest angular motion of the satellite's direction, rad/s
    double step = 0.0;         // coarse step, s
    double cone = 0.0;         // half-angle of the directions from which it may be seen, rad
    double sinCone = 0.0;      // its sine
    double planeRate = 0.0;    // fastest change of the sine of the angle from the plane, 1/s
    double anomalyRate = 0.0;  // fastest motion of the satellite along its orbit, rad/s
    double planeTurn = 0.0;    // the earth's turn against the orbit plane, rad/s
    double skyRate = 0.0;      // fastest motion of its direction seen from the station, rad/s
    double speed = 0.0;        // fastest motion against the turning earth, km/s
    double period = 0.0;       // s
};

// The bounds of one satellite's motion from one station over [start, end], for a horizon
// whose lowest elevation is `lowestHorizon` (motion_bounds.cpp).
MotionBounds motionBounds(const SatelliteRecord &r, const ElementSet &set, UnixTime start,
                          UnixTime end, double lowestHorizon);

// How fast the elevation above a mask can change against the motion of the satellite's
// direction, deg per rad (pass_horizon.cpp).
double maskFactor(const Horizon &horizon);

// Bounds on the satellite's path in the station's frame between two samples, which lies near
// the straight line joining them (pass_horizon.cpp): its acceleration is the pull towards the
// earth's centre, which only lifts the path above that line, and a small rest.
struct ChordBounds {
    bool usable = false;     // false: the path between samples is not bounded (see chordBounds)
    double pull = 0.0;       // most of the pull over the distance from the earth's centre, 1/s^2
    double whole = 0.0;      // most of the whole acceleration, km/s^2
    double rest = 0.0;       // most of the acceleration but the pull, km/s^2
    double slack = 0.0;      // most that a sample strays from the smooth path, km
    double stationUp = 0.0;  // the station's distance from the earth's centre along its zenith, km
    double stationAside = 0.0;  // and across it, km
};

// A point in the station's frame: east, north and up, km.
struct Enu {
    double e, n, u;
};

// The chord bounds of one satellite from one station over [start, end] (pass_horizon.cpp).
ChordBounds chordBounds(const SatelliteRecord &r, const ElementSet &set, UnixTime start,
                        UnixTime end);

// The search of one satellite from one station over [start, end]: sampling, the passes
// assembled from the crossings found, and the finishing of each pass.
class Scanner {
  public:
    Scanner(const ElementSet &set, const Station &station, const Horizon &horizon, UnixTime start,
            UnixTime end)
        : sat_(set, station), horizon_(horizon), start_(start), end_(end) {
        const SatelliteRecord &r = sat_.record();
        bounds_ = motionBounds(r, set, start, end, horizon.lowest());
        maskFactor_ = maskFactor(horizon);
        horizonLowest_ = horizon.lowest();
        horizonHighest_ = horizon.highest();
        if (maskFactor_ != 0.0) chord_ = chordBounds(r, set, start, end);
        // Read field by field: the record is packed, so no pointer into it may be formed.
        for (int i = 0; i < 3; ++i)
            stationUp_[i] = r.StationUp[i];
        stationMeridian_ = std::atan2(stationUp_[1], stationUp_[0]);
        planeSwing_ = r.SinInclination * std::hypot(stationUp_[0], stationUp_[1]);
        planeOffset_ = stationUp_[2] * r.CosInclination;
    }

    PassResult run(std::size_t index, UnixTime from, UnixTime to);

    // Whether a pass of the last run's result was still under way at the start or the
    // end of the search, so that its AOS or LOS is only the search's limit.
    bool cutAtStart() const { return cutAtStart_; }
    bool cutAtEnd() const { return cutAtEnd_; }
    std::size_t calls() const { return sat_.calls(); }

  private:
    Sample sample(UnixTime t, bool withSun = false);
    void lit(Sample &s);
    UnixTime advance(const Sample &now) const;
    double toPlane(const Sample &now) const;
    double alongOrbit(const Sample &now) const;
    void scan(UnixTime to);
    void checkPeak(const Sample &older, const Sample &previous, const Sample &now);
    bool mayHideBetween(const Sample &a, const Sample &b) const;
    std::vector<Pass> assemble(std::size_t index);
    bool finish(Pass &p, PassMoments &m, UnixTime from, UnixTime to);
    bool seenByEye(const Sample &aos, const Sample &tca, const Sample &los);
    bool seenBetween(const Sample &a, const Sample &b, int depth);
    Sample crossing(Sample a, Sample b, const Sample *before = nullptr);
    template <typename Value>
    static UnixTime parabolaRoot(const Sample (&p)[3], Value value, UnixTime from, UnixTime to);
    Sample peak(Sample a, Sample x, Sample b, double sign = 1.0);
    Sample culmination(const Sample &aos, const Sample &los, const SampledTop *sampled);
    double sunUp(const Sample &s) const;
    Sample scanSample(UnixTime t);
    SteadySatellite steadyRange(std::size_t index, UnixTime from, UnixTime to);
    Sample extreme(const std::vector<Sample> &samples, double sign);
    Sample highest(const Sample &aos, const Sample &los);
    void checkDip(const Sample &older, const Sample &previous, const Sample &now);
    bool mayDipBetween(const Sample &a, const Sample &b) const;
    bool findDips(const std::vector<Pass> &passes);
    double aboveFor(const Sample &s) const;
    double turnTime(const Sample &s, double d, double factor) const;
    double belowFor(const Sample &s) const;
    void keepNearMask(const Sample &a, const Sample &b);
    // An end of a stretch searched against a mask (see followMask()).
    struct MaskEnd {
        Sample s;
        Enu place;  // the satellite in the station's frame, once `placed`
        bool placed;
        bool edge;     // a crossing already found, not a sample
        bool up;       // above the mask next to it, inside the stretch
        double reach;  // s: how long a sample stays on its side at least
    };
    MaskEnd maskEnd(const Sample &s, bool edge, bool up) const;
    // The instants between two samples not yet shown on one side of a mask.
    struct Unshown {
        UnixTime from, to, worst;  // worst: where a sample would help most
    };
    void followMask(MaskEnd &a, MaskEnd &b, bool withAbove, int depth,
                    UnixTime from = -std::numeric_limits<double>::infinity(),
                    UnixTime to = std::numeric_limits<double>::infinity());
    void crossMask(MaskEnd &a, MaskEnd &b, bool withAbove, int depth);
    void findHidden();
    double chordMargin(const Sample &a, const Sample &b, const Enu &pa, const Enu &pb, UnixTime u,
                       UnixTime v, double sense = 1.0) const;
    bool provedAbove(MaskEnd &a, MaskEnd &b, Unshown &left, double side) const;

    TrackedSatellite sat_;
    const Horizon &horizon_;
    UnixTime start_, end_;
    MotionBounds bounds_;
    double stationUp_[3] = {0, 0, 0};
    // The sine of the station's angle from the orbit plane is |swing sin(x) + offset|, x the
    // node's angle east of the station's meridian, which the earth's turn makes fall.
    double stationMeridian_ = 0.0;  // rad, of the station's zenith
    double planeSwing_ = 0.0;
    double planeOffset_ = 0.0;
    std::vector<Crossing> crossings_;
    std::vector<Sample> peaks_;            // the refined tops of passes that fell between samples
    std::vector<SampledTop> sampledTops_;  // of the passes sampled up
    std::vector<Sample> ends_;             // the AOS and LOS samples of the passes assembled
    bool upAtStart_ = false;
    double maskFactor_ = 0.0;     // see maskFactor(); 0: no mask
    double horizonLowest_ = 0.0;  // deg, the horizon's lowest and highest elevations, kept
    double horizonHighest_ = 0.0;
    ChordBounds chord_;              // set over a mask
    std::vector<Sample> upSamples_;  // the coarse samples above a mask, in time order
    // Over a mask, the pairs of successive coarse samples between which the satellite may
    // come above the mask unseen (see keepNearMask()).
    struct CoarsePair {
        Sample a, b;
    };
    std::vector<CoarsePair> nearMask_;
    Sample first_;
    bool cutAtStart_ = false;
    bool cutAtEnd_ = false;
};

}  // namespace gstation::pass_search
