// The transmitters of the built-in sets' satellites, from their published frequencies
// (the satellites' operators and the amateur-satellite frequency lists of 2018). Only the
// entries a track or a Doppler column takes are here; `gstation update` fetches the whole list.
#include "data/transmitters.h"

namespace gstation {
namespace {

struct Row {
    int catalog;
    const char *uuid;
    const char *description;
    const char *type;
    double uplinkLow, uplinkHigh, downlinkLow, downlinkHigh;  // MHz; 0: none
    const char *mode;
    bool invert;
    double baud;  // 0: none
};

constexpr Row kRows[] = {
    {25544, "builtin-iss-repeater", "FM repeater V/U", "Transceiver", 145.990, 0, 437.800, 0, "FM",
     false, 0},
    {25544, "builtin-iss-aprs", "APRS digipeater", "Transceiver", 145.825, 0, 145.825, 0, "AFSK",
     false, 1200},
    {25544, "builtin-iss-voice", "Crew voice", "Transmitter", 0, 0, 145.800, 0, "FM", false, 0},
    {7530, "builtin-ao7-mode-b", "Mode B linear transponder", "Transponder", 432.125, 432.175,
     145.925, 145.975, "USB", true, 0},
    {7530, "builtin-ao7-mode-a", "Mode A linear transponder", "Transponder", 145.850, 145.950,
     29.400, 29.500, "USB", false, 0},
    {7530, "builtin-ao7-beacon", "Mode B beacon", "Transmitter", 0, 0, 145.9775, 0, "CW", false, 0},
    {24278, "builtin-fo29-transponder", "Mode V/U linear transponder", "Transponder", 145.900,
     146.000, 435.800, 435.900, "USB", true, 0},
    {24278, "builtin-fo29-beacon", "CW beacon", "Transmitter", 0, 0, 435.795, 0, "CW", false, 0},
    {27607, "builtin-so50-repeater", "FM repeater V/U", "Transceiver", 145.850, 0, 436.795, 0, "FM",
     false, 0},
    {39444, "builtin-ao73-transponder", "Linear transponder U/V", "Transponder", 435.130, 435.150,
     145.950, 145.970, "USB", true, 0},
    {39444, "builtin-ao73-telemetry", "BPSK telemetry", "Transmitter", 0, 0, 145.935, 0, "BPSK",
     false, 1200},
    {43017, "builtin-ao91-repeater", "FM repeater U/V", "Transceiver", 435.250, 0, 145.960, 0, "FM",
     false, 0},
    {43137, "builtin-ao92-repeater", "FM repeater U/V", "Transceiver", 435.350, 0, 145.880, 0, "FM",
     false, 0},
    {40908, "builtin-lilacsat2-repeater", "FM repeater V/U", "Transceiver", 144.350, 0, 437.200, 0,
     "FM", false, 0},
    {25338, "builtin-noaa15-apt", "APT", "Transmitter", 0, 0, 137.620, 0, "APT", false, 0},
    {28654, "builtin-noaa18-apt", "APT", "Transmitter", 0, 0, 137.9125, 0, "APT", false, 0},
    {33591, "builtin-noaa19-apt", "APT", "Transmitter", 0, 0, 137.100, 0, "APT", false, 0},
    {40069, "builtin-meteor-m2-lrpt", "LRPT", "Transmitter", 0, 0, 137.100, 0, "LRPT", false,
     72000},
};

std::optional<double> hertz(double mhz) {
    if (mhz <= 0) return std::nullopt;
    return mhz * 1e6;
}

}  // namespace

const char *const kBuiltinTransmittersName = "the built-in transmitter table";

const std::vector<Transmitter> &builtinTransmitters() {
    static const std::vector<Transmitter> table = [] {
        std::vector<Transmitter> out;
        for (const Row &r : kRows) {
            Transmitter t;
            t.catalogNumber = r.catalog;
            t.uuid = r.uuid;
            t.description = r.description;
            t.type = r.type;
            t.alive = true;
            t.status = "active";
            t.uplinkLow = hertz(r.uplinkLow);
            t.uplinkHigh = hertz(r.uplinkHigh);
            t.downlinkLow = hertz(r.downlinkLow);
            t.downlinkHigh = hertz(r.downlinkHigh);
            t.mode = r.mode;
            t.invert = r.invert;
            if (r.baud > 0) t.baud = r.baud;
            out.push_back(std::move(t));
        }
        return out;
    }();
    return table;
}

}  // namespace gstation
