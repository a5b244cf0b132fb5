// PROCSATVECMASK against PROCSATVEC: for a table of group masks, over whole catalogues at
// seeded random instants, every field of the groups asked for equals PROCSATVEC's to the bit,
// and every other byte of the record keeps the sentinel it held before the call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "element_sets.h"

namespace {

using kepvec_test::Elements;

constexpr uint8_t kHostPattern = 0x5A;
constexpr uint8_t kSentinel = 0xC3;

struct Field {
    const char *name;
    size_t offset, size;
    uint16_t groups;  // those that write it
};

#define KEPVEC_FIELDS(name, groups) \
    { #name, offsetof(SatelliteRecord, name), sizeof(SatelliteRecord::name), groups }
#define KEPVEC_FIELD(name, group) KEPVEC_FIELDS(name, KEPVEC_GROUP_##group)
// The part of the sun group that the shadow group writes alone.
#define KEPVEC_SHADOW_FIELD(name) KEPVEC_FIELDS(name, KEPVEC_GROUP_SUN | KEPVEC_GROUP_SHADOW)

// Every output of PROCSATVEC and the groups the header puts it in.
const Field kFields[] = {
    KEPVEC_FIELD(RangeRate, RANGE_RATE),
    KEPVEC_FIELD(Squint, FOOTPRINT),
    KEPVEC_FIELD(Azimuth, LOOK),
    KEPVEC_FIELD(Elevation, LOOK),
    KEPVEC_FIELD(Phase, FOOTPRINT),
    KEPVEC_FIELD(Range, LOOK),
    KEPVEC_FIELD(SubLongitude, SUB_POINT),
    KEPVEC_FIELD(SubLatitude, SUB_POINT),
    KEPVEC_FIELD(Height, SUB_POINT),
    KEPVEC_FIELD(Illumination, SUN),
    KEPVEC_FIELD(SunOrbitLatitude, SUN),
    KEPVEC_FIELD(SunOrbitLongitude, SUN),
    KEPVEC_FIELD(CurrentNode, ORBIT),
    KEPVEC_FIELD(CurrentPerigee, ORBIT),
    KEPVEC_FIELD(OrbitNumber, ORBIT),
    KEPVEC_FIELD(FootprintAngle, FOOTPRINT),
    KEPVEC_FIELD(CosSubLatitude, SUB_POINT),
    KEPVEC_FIELD(SinSubLatitude, SUB_POINT),
    KEPVEC_FIELD(CosSubLongitude, SUB_POINT),
    KEPVEC_FIELD(SinSubLongitude, SUB_POINT),
    KEPVEC_FIELD(SinFootprint, FOOTPRINT),
    KEPVEC_FIELD(CosFootprint, FOOTPRINT),
    KEPVEC_SHADOW_FIELD(Eclipsed),
    KEPVEC_SHADOW_FIELD(Visible),
    KEPVEC_SHADOW_FIELD(SunDeclination),
    KEPVEC_SHADOW_FIELD(SunLongitude),
};
#undef KEPVEC_FIELD
#undef KEPVEC_SHADOW_FIELD
#undef KEPVEC_FIELDS

struct Mask {
    const char *what;
    uint16_t groups;
};

const Mask kMasks[] = {
    {"nothing", 0},
    {"look angles and range", KEPVEC_GROUP_LOOK},
    {"range rate", KEPVEC_GROUP_RANGE_RATE},
    {"sub-point", KEPVEC_GROUP_SUB_POINT},
    {"sun and eclipse", KEPVEC_GROUP_SUN},
    {"sub-solar point, shadow, visibility", KEPVEC_GROUP_SHADOW},
    {"shadow and range rate (a pass's ends)", KEPVEC_GROUP_SHADOW | KEPVEC_GROUP_RANGE_RATE},
    {"shadow with the whole sun", KEPVEC_GROUP_SHADOW | KEPVEC_GROUP_SUN},
    {"shadow with the look angles", KEPVEC_GROUP_SHADOW | KEPVEC_GROUP_LOOK},
    {"footprint, phase, squint", KEPVEC_GROUP_FOOTPRINT},
    {"orbit angles", KEPVEC_GROUP_ORBIT},
    {"a pass search's samples", KEPVEC_GROUP_LOOK | KEPVEC_GROUP_SUB_POINT | KEPVEC_GROUP_ORBIT},
    {"look angles, range rate", KEPVEC_GROUP_LOOK | KEPVEC_GROUP_RANGE_RATE},
    {"sun with the look angles", KEPVEC_GROUP_SUN | KEPVEC_GROUP_LOOK},
    {"range rate and footprint", KEPVEC_GROUP_RANGE_RATE | KEPVEC_GROUP_FOOTPRINT},
    {"all but the sun", KEPVEC_GROUP_ALL & ~(KEPVEC_GROUP_SUN | KEPVEC_GROUP_SHADOW)},
    {"all but the sun, with the shadow", KEPVEC_GROUP_ALL & ~KEPVEC_GROUP_SUN},
    {"all but the look angles", KEPVEC_GROUP_ALL & ~KEPVEC_GROUP_LOOK},
    {"all", KEPVEC_GROUP_ALL},
};

constexpr size_t kOutputsBegin = offsetof(SatelliteRecord, RangeRate);
constexpr size_t kOutputsEnd = offsetof(SatelliteRecord, SunLongitude) + sizeof(double);

const uint8_t *Bytes(const SatelliteRecord &r) {
    return reinterpret_cast<const uint8_t *>(&r);
}

// The record at an instant, its outputs set to the sentinel, as the host left it.
SatelliteRecord Before(const SatelliteRecord &prepared, double days) {
    SatelliteRecord r = prepared;
    kepvec_test::AtDaysFromEpoch(r, days);
    std::memset(reinterpret_cast<uint8_t *>(&r) + kOutputsBegin, kSentinel,
                kOutputsEnd - kOutputsBegin);
    return r;
}

// What is wrong with `masked` (empty when nothing is): a field of the groups asked for that
// differs from PROCSATVEC's, or a byte outside them that the call changed.
std::string Fault(const SatelliteRecord &before, const SatelliteRecord &full,
                  const SatelliteRecord &masked, uint16_t groups) {
    std::vector<bool> inGroups(sizeof(SatelliteRecord), false);
    for (const Field &f : kFields) {
        if ((f.groups & groups) == 0) continue;
        for (size_t i = f.offset; i < f.offset + f.size; ++i)
            inGroups[i] = true;
        if (std::memcmp(Bytes(masked) + f.offset, Bytes(full) + f.offset, f.size) != 0)
            return std::string(f.name) + " differs from PROCSATVEC's";
    }
    for (size_t i = 0; i < sizeof(SatelliteRecord); ++i)
        if (!inGroups[i] && Bytes(masked)[i] != Bytes(before)[i])
            return "byte " + std::to_string(i) + " outside the groups was written";
    return {};
}

// Every mask at the epoch and at seeded random instants within ten days of it, in satellite
// and in sun-only mode; returns the number of faults (the first few reported).
int CheckCatalogue(const std::vector<Elements> &sets, int instants) {
    int faults = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        kepvec_test::Instants random(1000 + i);
        for (int16_t sunOnly : {int16_t{0}, int16_t{1}}) {
            const SatelliteRecord prepared =
                kepvec_test::CatalogueRecord(sets[i], i, kHostPattern, sunOnly);
            for (int k = 0; k <= instants; ++k) {
                const SatelliteRecord before = Before(prepared, k == 0 ? 0 : random.Next(-10, 10));
                SatelliteRecord full = before;
                PROCSATVEC(&full);
                for (const Mask &m : kMasks) {
                    SatelliteRecord masked = before;
                    const int16_t result = PROCSATVECMASK(&masked, m.groups);
                    std::string fault = result == KEPVEC_OK ? Fault(before, full, masked, m.groups)
                                                            : "result " + std::to_string(result);
                    if (fault.empty()) continue;
                    if (++faults <= 10)
                        ADD_FAILURE() << "set " << i << (sunOnly ? " sun-only" : "") << ", "
                                      << m.what << ": " << fault;
                }
            }
        }
    }
    return faults;
}

TEST(Mask, EveryGroupBitForBitAsProcSatVecOverTheSharedSets) {
    const std::vector<Elements> sets =
        kepvec_test::ReadElementSets(kepvec_test::kSharedDataDir + "/satellites-2018.tle");
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found (set GS_SHARED_DATA_DIR)";
    EXPECT_EQ(CheckCatalogue(sets, 8), 0);
}

TEST(Mask, EveryGroupBitForBitAsProcSatVecOverTheBuiltInSets) {
    const std::vector<Elements> sets = kepvec_test::ReadElementSets(kepvec_test::kBuiltinSets);
    ASSERT_FALSE(sets.empty()) << kepvec_test::kBuiltinSets;
    EXPECT_EQ(CheckCatalogue(sets, 200), 0);
}

// The groups together are exactly what PROCSATVEC writes: no output is left out of them.
TEST(Mask, GroupsCoverEveryOutputOfProcSatVec) {
    std::vector<bool> inTable(sizeof(SatelliteRecord), false);
    for (const Field &f : kFields)
        for (size_t i = f.offset; i < f.offset + f.size; ++i)
            inTable[i] = true;
    for (size_t i = kOutputsBegin; i < kOutputsEnd; ++i)
        EXPECT_TRUE(inTable[i]) << "output byte " << i << " is in no group";
    for (int16_t mode : {int16_t{0}, int16_t{1}, int16_t{3}}) {
        SatelliteRecord prepared = kepvec_test::Filled(kepvec_test::kAO91, kepvec_test::kLeiden);
        prepared.AttitudeMode = mode;
        PROCINIT(&prepared, 0);
        const SatelliteRecord before = Before(prepared, 0.3);
        SatelliteRecord full = before;
        PROCSATVEC(&full);
        for (size_t i = 0; i < sizeof(SatelliteRecord); ++i)
            EXPECT_TRUE(inTable[i] || Bytes(full)[i] == Bytes(before)[i]) << "byte " << i;
    }
}

TEST(Mask, UnknownBitsAreRefusedAndWriteNothing) {
    SatelliteRecord prepared = kepvec_test::Filled(kepvec_test::kISS, kepvec_test::kLeiden);
    PROCINIT(&prepared, 0);
    const uint16_t kUnknown[] = {0x0080, 0x8000, KEPVEC_GROUP_ALL | 0x0100, 0xFFFF};
    for (uint16_t groups : kUnknown) {
        const SatelliteRecord before = Before(prepared, 1.5);
        SatelliteRecord r = before;
        EXPECT_EQ(PROCSATVECMASK(&r, groups), KEPVEC_UNKNOWN_GROUP) << groups;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << groups;
    }
}

}  // namespace
