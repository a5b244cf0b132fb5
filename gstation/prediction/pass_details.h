// What an operator wants to know about a found pass beyond its times: when it can be seen
// by eye, how high the sun stands, the Doppler shifts, and the pass step by step.
#pragma once

#include <optional>
#include <vector>

#include "prediction/passes.h"

namespace gstation {

// The radio frequencies an operator works the satellite on, in MHz.
struct Radio {
    std::optional<double> downlinkMHz;
    std::optional<double> uplinkMHz;
};

// Shifts in Hz of a signal at the satellite's motion (-f * range rate / c): what the station
// receives on the downlink above its nominal frequency, and what the satellite receives on
// the uplink (transmit that much lower to arrive on frequency).
struct DopplerShifts {
    double aos = 0.0, tca = 0.0, los = 0.0;
};

struct PassDetails {
    // The first and last instants at which the satellite is seen by eye: sunlit and above the
    // horizon while the station's sky is dark (the sun's elevation sine below kTwilightLimit,
    // -0.17: the sun about 9.8 degrees below the horizon). Nothing when it is not seen at all.
    std::optional<UnixTime> visibleFrom, visibleTo;
    double sunElevationAtTca = 0.0;  // deg, at the station
    std::optional<DopplerShifts> downlink, uplink;
};

// Checks visibility every kVisibilityCheckStep seconds from AOS to LOS (and at TCA) and refines
// each end of the visible stretch to a second. The checks are made only where the satellite
// may be seen (the station's sky may be dark and the satellite lit): a pass in daylight or in
// the earth's shadow costs at most the three calls of the library at AOS, TCA and LOS.
PassDetails passDetails(const ElementSet &set, const Station &station, const Pass &pass,
                        const Radio &radio);
// The same with the satellite's records already set up (over the pass's station), and the
// library's outputs at AOS, TCA and LOS when the search kept them.
PassDetails passDetails(TrackedSatellite &sat, const Pass &pass, const Radio &radio,
                        const PassMoments *moments = nullptr);
// The details of passes of one satellite over one station, in their order, with the
// search's moments of each (PassResult::moments) when there are as many.
std::vector<PassDetails> passDetails(const ElementSet &set, const Station &station,
                                     const std::vector<Pass> &passes, const Radio &radio,
                                     const std::vector<PassMoments> &moments = {});

inline constexpr double kVisibilityCheckStep = 10.0;  // s

// passDetails of every pass, each over its station (`stations` by Pass::station), on up to
// `threads` threads (0: one per processor, at most kMaxSearchThreads); where the system
// refuses a thread, or memory to a thread, the others share its work.
std::vector<PassDetails> allPassDetails(const std::vector<ElementSet> &sets,
                                        const std::vector<Station> &stations,
                                        const std::vector<Pass> &passes, const Radio &radio,
                                        unsigned threads);

// One step of a pass as an operator follows it by hand.
struct TrackStep {
    UnixTime time = 0.0;
    double azimuth = 0.0;                              // deg, 0 to 360
    double elevation = 0.0;                            // deg
    double range = 0.0;                                // km
    double rangeRate = 0.0;                            // km/s, positive when receding
    std::optional<double> downlinkShift, uplinkShift;  // Hz
};

// The pass from AOS to LOS every `step` seconds (whole multiples of the step after AOS), with
// LOS itself as the last step; at most kMostTrackSteps steps (the step grows beyond that).
std::vector<TrackStep> steppedTrack(const ElementSet &set, const Station &station, const Pass &pass,
                                    double step, const Radio &radio);

inline constexpr std::size_t kMostTrackSteps = 100000;

// The sun's elevation at the station, deg, from a computed record.
double sunElevation(const SatelliteRecord &r);

}  // namespace gstation
