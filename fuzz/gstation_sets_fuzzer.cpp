// The program's path for a file of element sets: parse, map each set to the orbit library's
// record, one PROCINIT and PROCSATVEC, and a short pass search from the epoch. No file may
// crash or hang the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "elements/record_mapping.h"
#include "elements/tle.h"
#include "prediction/passes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const gstation::ParseResult parsed = gstation::parseElementSets(text, "fuzz.tle");
    for (const gstation::ParseError &error : parsed.errors)
        (void)error.describe();

    // A station at mid latitude, and for odd sizes one near the pole, so both kinds of sky are
    // searched.
    const gstation::Station station = size % 2 == 0 ? gstation::Station{48.1, 11.6, 520.0}
                                                    : gstation::Station{-89.9, 0.0, 2800.0};
    // The first few sets only, so that one input stays quick.
    std::size_t searched = 0;
    for (std::size_t i = 0; i < parsed.sets.size() && searched < 4; ++i, ++searched) {
        const gstation::ElementSet &set = parsed.sets[i];
        (void)set.label();
        gstation::TrackedSatellite satellite(set, station);
        const gstation::UnixTime epoch = gstation::epochTime(set);
        (void)satellite.at(epoch);
        gstation::findSatellitePasses(set, i, station, epoch, epoch + 3.0 * 3600.0);
    }
    return 0;
}
