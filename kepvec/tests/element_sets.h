// Whole catalogues for the kepvec tests and benchmarks: two-line element sets read from a
// file, the record filled from each in one of several modes and stations, and instants drawn
// from a seeded generator whose numbers are the same on every platform.
#ifndef KEPVEC_TESTS_ELEMENT_SETS_H
#define KEPVEC_TESTS_ELEMENT_SETS_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kepvec_test {

// The folder of the shared test data, given by the build.
#ifdef GS_SHARED_DATA_DIR
inline const std::string kSharedDataDir = GS_SHARED_DATA_DIR;
#else
inline const std::string kSharedDataDir = "../shared/data";
#endif
#ifdef KEPVEC_BUILTIN_SETS
inline const std::string kBuiltinSets = KEPVEC_BUILTIN_SETS;
#else
inline const std::string kBuiltinSets = "data/amateur-weather-2018.tle";
#endif

// A field of a two-line set: `width` characters from column `first` (1-based, as the
// format's description counts them), read as a number.
inline double Field(const std::string &line, size_t first, size_t width) {
    if (line.size() < first - 1 + width) return 0;
    return std::strtod(line.substr(first - 1, width).c_str(), nullptr);
}

// Every set of the file (lines 1 and 2 in turn; name lines are passed over); empty when the
// file cannot be read.
inline std::vector<Elements> ReadElementSets(const std::string &path) {
    std::vector<Elements> sets;
    std::ifstream in(path);
    std::string line, first;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("1 ", 0) == 0) {
            first = line;
            continue;
        }
        if (line.rfind("2 ", 0) != 0 || first.empty()) continue;
        const int yy = static_cast<int>(Field(first, 19, 2));
        Elements e{};
        e.year = yy < 57 ? 2000 + yy : 1900 + yy;
        e.day = Field(first, 21, 12);
        e.decay = Field(first, 34, 10);
        e.inclination = Field(line, 9, 8);
        e.node = Field(line, 18, 8);
        e.eccentricity = std::strtod(("0." + line.substr(26, 7)).c_str(), nullptr);
        e.perigee = Field(line, 35, 8);
        e.anomaly = Field(line, 44, 8);
        e.motion = Field(line, 53, 11);
        e.orbit = Field(line, 64, 5);
        sets.push_back(e);
        first.clear();
    }
    return sets;
}

// Stations the catalogue records are spread over: mid-latitude, southern, polar, on the
// equator at the prime meridian, and high up west of it.
inline constexpr Station kStations[] = {
    kLeiden, {-33.9, 18.4, 120}, {78.2, 15.6, 450}, {0, 0, 0}, {19.8, -155.5, 4200}};

// The record of set number `index`, initialised (in sun-only mode if `sunOnly`). The attitude
// mode, phase units, attitude angles and station change with the index, so that a catalogue
// meets every branch.
inline SatelliteRecord CatalogueRecord(const Elements &e, size_t index, uint8_t pattern = 0,
                                       int16_t sunOnly = 0) {
    constexpr int16_t kModes[] = {0, 1, 3, 2};
    SatelliteRecord r = Filled(e, kStations[index % std::size(kStations)], pattern);
    r.AttitudeMode = kModes[index % std::size(kModes)];
    r.PhaseUnits = static_cast<int16_t>(index % 3 == 0 ? 0 : 1);
    r.AttitudeLongitude = static_cast<double>(index * 37 % 360);
    r.AttitudeLatitude = static_cast<double>(static_cast<int>(index * 11 % 181) - 90);
    PROCINIT(&r, sunOnly);
    return r;
}

// Uniform doubles in [lo, hi) from the generator's raw 64-bit numbers, which the standard
// fixes exactly (the library's own distributions may differ between implementations).
class Instants {
  public:
    explicit Instants(uint64_t seed) : engine_(seed) {}
    double Next(double lo, double hi) {
        const double u = static_cast<double>(engine_() >> 11) * 0x1p-53;
        return lo + (hi - lo) * u;
    }

  private:
    std::mt19937_64 engine_;
};

}  // namespace kepvec_test

#endif  // KEPVEC_TESTS_ELEMENT_SETS_H
