// A pass search's coarse sample for four satellites at once, each at its own instant, with
// AVX2 arithmetic and libmvec's vector functions: the same steps as PROCSATVECMASK with the
// look angles, the sub-point and the orbit's angles, followed by the search's own angles of
// the station against the orbit (its scan sample), to within a few units of the last place.
// A measurement of what batching would gain, not a model: nothing but the benchmark uses it.
// Call Evaluate only when vector_maths::HasAvx2().
#ifndef BENCH_KEPVEC_COARSE_BATCH_H
#define BENCH_KEPVEC_COARSE_BATCH_H

#include <cstddef>

namespace coarse_batch {

inline constexpr std::size_t kLanes = 4;
using Lanes = double[kLanes];

// What a coarse sample reads of four prepared records, a lane each (the fields of the same
// names), and the search's cone of visibility and the station's meridian.
struct Satellites {
    Lanes MeanAnomaly, MeanMotion, DragCoefficient;
    Lanes ArgumentOfPerigee, PerigeeRate, AscendingNode, NodeRate;
    Lanes Eccentricity, SemiMajorAxis, SemiMinorAxis, CosInclination, SinInclination;
    Lanes EpochSiderealAngle;
    Lanes StationPosition[3], StationUp[3], StationEast[2], StationNorth[3];
    Lanes cone, stationMeridian;  // rad
};

// A scan sample of each lane: the look angles and range as the record holds them, and the
// search's gap to the cone, the station's distance from the orbit plane, the node from the
// station's meridian and the angle of the station's projection ahead of the satellite.
struct Samples {
    Lanes el, az, range;
    Lanes gap, offPlane, nodeFromStation, ahead;
    int keplerPasses;  // of the slowest lane
};

// The four lanes at `days` from their epochs.
void Evaluate(const Satellites &s, const Lanes &days, Samples &out);

}  // namespace coarse_batch

#endif  // BENCH_KEPVEC_COARSE_BATCH_H
