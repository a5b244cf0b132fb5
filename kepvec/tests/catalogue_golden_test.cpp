// Every byte of the record after PROCINIT and PROCSATVEC, for the 979 sets of the shared
// catalogue at fixed and at seeded random instants, against hashes recorded from the library
// before its speed work. Every attitude mode, both phase units and five stations are met
// (CatalogueRecord). A change that alters one bit of one output of one set fails here, and
// says which sets.
// To regenerate (only when a result is meant to change):
//   ./BUILD/bin/kepvec_tests --gtest_also_run_disabled_tests
//       --gtest_filter='*PrintCatalogueHashes' | grep '^0x' > kepvec/tests/catalogue_hashes.inc
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "element_sets.h"

namespace {

using kepvec_test::Elements;

constexpr uint8_t kPattern = 0x5A;

// Days from the epoch: near it, a day and a week on, before it, and a year either way.
constexpr double kFixedDays[] = {0, 0.013, 0.25, -0.5, 1.1, 2.6, -3.7, 7.3, 30.2, -365.1, 400.7};
constexpr int kRandomInstants = 16;

// FNV-1a over the record's bytes, continued from `hash`.
uint64_t HashRecord(const SatelliteRecord &r, uint64_t hash) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

// The hash of one set's record through every instant, in satellite mode and then in
// sun-only mode at the same instants.
uint64_t SetHash(const Elements &e, size_t index) {
    kepvec_test::Instants random(index + 1);
    std::vector<double> days(std::begin(kFixedDays), std::end(kFixedDays));
    for (int i = 0; i < kRandomInstants; ++i)
        days.push_back(random.Next(-10, 10));
    uint64_t hash = 0xcbf29ce484222325u;
    for (int16_t sunOnly : {int16_t{0}, int16_t{1}}) {
        SatelliteRecord r = kepvec_test::CatalogueRecord(e, index, kPattern, sunOnly);
        hash = HashRecord(r, hash);
        for (double d : days) {
            kepvec_test::AtDaysFromEpoch(r, d);
            PROCSATVEC(&r);
            hash = HashRecord(r, hash);
        }
    }
    return hash;
}

const uint64_t kHashes[] = {
#include "catalogue_hashes.inc"
};

std::vector<Elements> Catalogue() {
    return kepvec_test::ReadElementSets(kepvec_test::kSharedDataDir + "/satellites-2018.tle");
}

// The hashes come from glibc's libm; another C library rounds a few results of its
// elementary functions differently, and every bit after them differs (golden_test.cpp
// checks a table of cases to a tolerance there).
#if defined(__GLIBC__)
constexpr bool kSameLibm = true;
#else
constexpr bool kSameLibm = false;
#endif

TEST(CatalogueGolden, EveryByteOfEverySetAsRecorded) {
    if (!kSameLibm) GTEST_SKIP() << "hashes recorded with glibc's libm";
    const std::vector<Elements> sets = Catalogue();
    if (sets.empty()) GTEST_SKIP() << "satellites-2018.tle not found (set GS_SHARED_DATA_DIR)";
    ASSERT_EQ(sets.size(), std::size(kHashes));
    size_t differing = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        if (SetHash(sets[i], i) == kHashes[i]) continue;
        if (++differing <= 10) ADD_FAILURE() << "set " << i << " differs";
    }
    EXPECT_EQ(differing, 0u) << "of " << sets.size() << " sets";
}

TEST(CatalogueGolden, DISABLED_PrintCatalogueHashes) {
    const std::vector<Elements> sets = Catalogue();
    for (size_t i = 0; i < sets.size(); ++i)
        std::printf("0x%016llx,\n", static_cast<unsigned long long>(SetHash(sets[i], i)));
}

}  // namespace
