// Transmitters of satellites in SatNOGS DB's layout (its /api/transmitters/ JSON), the small
// built-in table for the built-in element sets, and the choice of the frequencies a track
// or a Doppler column takes when none are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elements/tle.h"

namespace gstation {

struct Transmitter {
    std::string uuid;
    std::string description;
    std::string type;  // "Transmitter" (a beacon, telemetry), "Transceiver" or "Transponder"
    bool alive = false;
    std::string status;  // "active", "inactive", "invalid"; empty when the list has none
    std::optional<double> uplinkLow, uplinkHigh, downlinkLow, downlinkHigh;  // Hz
    std::string mode;
    bool invert = false;
    std::optional<double> baud;
    int catalogNumber = 0;  // norad_cat_id

    // Alive and not marked inactive or invalid.
    bool usable() const { return alive && (status.empty() || status == "active"); }
    // The frequency worked on: the single one, or the middle of a transponder's passband.
    std::optional<double> downlink() const;
    std::optional<double> uplink() const;
};

// The entries of a SatNOGS DB transmitter list. Throws std::runtime_error when the text is
// no JSON array of objects; an entry without a catalog number or with a field of the wrong
// type is left out (counted in `skipped`).
std::vector<Transmitter> parseTransmitters(std::string_view json, std::size_t &skipped);

// The built-in transmitters of the built-in sets' satellites, from their published
// frequencies.
const std::vector<Transmitter> &builtinTransmitters();
extern const char *const kBuiltinTransmittersName;

// The transmitter list in use: the cached one when there is one, else the built-in table.
struct TransmitterList {
    std::vector<Transmitter> entries;
    std::string source;  // "cached ... (3 h old)" or "the built-in table"
};
TransmitterList loadTransmitterList();

// The entries of one satellite, in the list's order; only the usable ones unless `all`.
std::vector<Transmitter> transmittersOf(const std::vector<Transmitter> &list, int catalogNumber,
                                        bool all);

// The transmitter a track takes for a satellite: the one `choice` names (its uuid, or a
// description containing it, case ignored) when given; else the first usable one with a
// downlink, a transceiver or transponder before a plain transmitter. Nothing when the
// satellite has none; throws std::runtime_error when `choice` names none or several
// (listing them).
std::optional<Transmitter> chooseTransmitter(const std::vector<Transmitter> &list,
                                             const ElementSet &satellite,
                                             const std::string &choice);

// "downlink 437.800 MHz, uplink 145.990 MHz, FM": what a transmitter gives a track.
std::string describeFrequencies(const Transmitter &t);

}  // namespace gstation
