// The internal operations of the model, in the order the data flows through them, and
// the quantities of one instant that the satellite steps hand to the sun steps.
#ifndef KEPVEC_STEPS_H
#define KEPVEC_STEPS_H

#include "helpers.h"
#include "kepvec.h"

namespace kepvec {

struct Vec3 {
    double x;
    double y;
    double z;
};

inline double Dot(const Vec3 &a, const Vec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Vector fields of the packed record, copied out (their addresses may be unaligned).
inline Vec3 StationUpOf(const SatelliteRecord *r) {
    return {r->StationUp[0], r->StationUp[1], r->StationUp[2]};
}
inline Vec3 StationNorthOf(const SatelliteRecord *r) {
    return {r->StationNorth[0], r->StationNorth[1], r->StationNorth[2]};
}
inline Vec3 StationPositionOf(const SatelliteRecord *r) {
    return {r->StationPosition[0], r->StationPosition[1], r->StationPosition[2]};
}
inline Vec3 AntennaVectorOf(const SatelliteRecord *r) {
    return {r->AntennaVector[0], r->AntennaVector[1], r->AntennaVector[2]};
}

// The rotation W from the orbit-plane frame to the celestial frame. Rows are the
// celestial X, Y and Z; columns the orbit-plane x, y and z.
struct Rotation {
    double xx, xy, xz;
    double yx, yy, yz;
    double zx, zy, zz;
};

inline Vec3 Apply(const Rotation &w, const Vec3 &v) {
    return {w.xx * v.x + w.xy * v.y + w.xz * v.z, w.yx * v.x + w.yy * v.y + w.yz * v.z,
            w.zx * v.x + w.zy * v.y + w.zz * v.z};
}

// The transpose of W applied: from the celestial frame back to the orbit-plane frame.
inline Vec3 ApplyTransposed(const Rotation &w, const Vec3 &v) {
    return {w.xx * v.x + w.yx * v.y + w.zx * v.z, w.xy * v.x + w.yy * v.y + w.zy * v.z,
            w.xz * v.x + w.yz * v.y + w.zz * v.z};
}

// Celestial to earth-fixed: a turn about z through -G, given as cos(-G) and sin(-G).
inline Vec3 ToEarthFixed(const Vec3 &v, const SinCosPair &turn) {
    return {v.x * turn.cos - v.y * turn.sin, v.x * turn.sin + v.y * turn.cos, v.z};
}

// The output groups one evaluation writes: KEPVEC_GROUP_* bits of kepvec.h.
using Groups = uint16_t;
inline bool Wants(Groups groups, Groups any) {
    return (groups & any) != 0;
}
// The groups that need the satellite's position (all but the orbit's angles), and those that
// need the line of sight from the station as well.
inline constexpr Groups kPositionGroups = KEPVEC_GROUP_ALL & ~KEPVEC_GROUP_ORBIT;
inline constexpr Groups kSightGroups = KEPVEC_GROUP_LOOK | KEPVEC_GROUP_RANGE_RATE |
                                       KEPVEC_GROUP_SUN | KEPVEC_GROUP_SHADOW |
                                       KEPVEC_GROUP_FOOTPRINT;

// Time terms of one instant (always computed).
struct Instant {
    double T;    // days from the epoch
    double G;    // Greenwich hour angle of the equinox, rad, not reduced
    double DT;   // drag term
    double KD;   // size factor
    double KDP;  // node and perigee rate factor
};

// What the satellite steps leave for the observer and sun steps, filled in place. Only what
// the groups asked for need is filled: the position for any but the orbit's angles, Ve for
// the range rate, Ac and Ae for the sun and the squint, d for any group of kSightGroups, the
// elevation for the look angles and the sun.
struct SatelliteState {
    double RS;         // distance from the earth's centre, km
    Rotation W;        // orbit plane to celestial
    SinCosPair turn;   // cos(-G), sin(-G)
    Vec3 Pc, Ac;       // position and antenna vector, celestial
    Vec3 Pe, Ae;       // the same, earth-fixed (Ae the unit radius vector in attitude mode 0)
    Vec3 Ve;           // velocity, earth-fixed, km/s
    Vec3 d;            // unit vector from the station to the satellite, earth-fixed
    double elevation;  // deg, as Elevation holds it
};

// Initialisation (init.cpp).
void InitStation(SatelliteRecord *record);
void InitEpoch(SatelliteRecord *record);
void InitSunReference(SatelliteRecord *record);
void InitOrbit(SatelliteRecord *record);
void InitAttitude(SatelliteRecord *record);

// Propagation and observer geometry (propagation.cpp). Each writes the outputs of the
// groups asked for and no other.
Instant TimeTerms(const SatelliteRecord *record);
void PropagateSatellite(SatelliteRecord *record, const Instant &instant, Groups groups,
                        SatelliteState &sat);
void ObserveSatellite(SatelliteRecord *record, SatelliteState &sat, Groups groups);

// Sun, eclipse and squint (sun.cpp).
void StoreSquint(SatelliteRecord *record, const SatelliteState &sat);
Vec3 SunDirection(const SatelliteRecord *record, const Instant &instant);
void StoreIllumination(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun);
void StoreEclipse(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun);
void StoreSubSolarPoint(SatelliteRecord *record, const Instant &instant, const Vec3 &sun);
void StoreVisibility(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun);
void StoreSunInOrbitPlane(SatelliteRecord *record, const SatelliteState &sat, const Vec3 &sun);
// The shadow group: the eclipse, the sub-solar point and the visibility, in that order
// (Eclipsed before Visible, which reads it).
void StoreShadowSteps(SatelliteRecord *record, const Instant &instant, const SatelliteState &sat,
                      const Vec3 &sun);
// The sun group: the illumination, the shadow group and the sun in the orbit plane.
void StoreSunSteps(SatelliteRecord *record, const Instant &instant, const SatelliteState &sat,
                   const Vec3 &sun);

}  // namespace kepvec

#endif  // KEPVEC_STEPS_H
