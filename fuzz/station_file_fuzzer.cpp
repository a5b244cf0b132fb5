// The station file reader on any bytes: every input is read into settings or rejected with a
// StationFileError naming the place; nothing crashes, hangs or escapes as another exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "station/station_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const gstation::StationFile file = gstation::parseStationFile(text, "/fuzz/station.toml");
        if (file.rotator) (void)gstation::rotatorLimits(*file.rotator);
    } catch (const gstation::StationFileError &) {
    }
    return 0;
}
