// A fixed number of calls over the shared catalogue, for counting the instructions of one
// call with callgrind (the benchmarks time them instead):
//
//   valgrind --tool=callgrind --toggle-collect=PROCSATVEC ./BUILD/bin/kepvec_calls 100
//   valgrind --tool=callgrind --toggle-collect=PROCSATVECMASK ./BUILD/bin/kepvec_calls 100 1
//
// Each of the 979 sets is called at `instants` instants a minute apart from its epoch on:
// PROCSATVEC, or PROCSATVECMASK with the groups given as a number (1 = the look angles).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "element_sets.h"

int main(int argc, char **argv) {
    const long instants = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
    const bool masked = argc > 2;
    const auto groups = static_cast<uint16_t>(masked ? std::strtoul(argv[2], nullptr, 0) : 0);
    const std::vector<kepvec_test::Elements> sets =
        kepvec_test::ReadElementSets(kepvec_test::kSharedDataDir + "/satellites-2018.tle");
    if (sets.empty()) {
        std::fprintf(stderr, "satellites-2018.tle not found (set GS_SHARED_DATA_DIR)\n");
        return 1;
    }
    double sum = 0;
    long calls = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        SatelliteRecord r = kepvec_test::CatalogueRecord(sets[i], i);
        for (long k = 0; k < instants; ++k) {
            kepvec_test::AtDaysFromEpoch(r, static_cast<double>(k) / 1440);
            if (masked && PROCSATVECMASK(&r, groups) != KEPVEC_OK) return 1;
            if (!masked) PROCSATVEC(&r);
            sum += r.Azimuth;
            ++calls;
        }
    }
    std::printf("%ld calls (azimuths sum to %.6f)\n", calls, sum);
    return 0;
}
