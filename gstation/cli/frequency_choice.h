// The frequencies a track or the Doppler columns take when none are given: the transmitter
// list's choice for the satellite (--transmitter, else the station file's pin, else the
// first alive two-way transmitter with a downlink, else a beacon).
#pragma once

#include <optional>
#include <string>

#include "devices/transceiver.h"
#include "elements/tle.h"
#include "station/station_file.h"

namespace gstation {

struct FrequencyChoice {
    std::optional<double> downlinkHz, uplinkHz;
    std::optional<Mode> mode;  // when the transmitter's mode is one the transceiver sets
    std::string said;          // the one line that says what was taken and from where
};

// Nothing (and no line) when the list has no transmitter for the satellite and none was
// asked for; throws UsageError when --transmitter or a pin names none or several.
std::optional<FrequencyChoice> frequenciesFromList(const ElementSet &satellite,
                                                   const std::string &transmitterOption,
                                                   const StationFile *file);

}  // namespace gstation
