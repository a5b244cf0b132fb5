// What the subcommands print: readable tables, JSON and CSV.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "look.h"
#include "passes.h"

namespace gstation {

// What a report is about: the sets searched, the station and the time.
struct ReportContext {
    const std::vector<ElementSet> *sets = nullptr;
    Station station;
    UnixTime from = 0.0;
    UnixTime to = 0.0;
    double minElevation = 0.0;
    std::string source;  // where the element sets came from
    // Names and places of the stations searched, by Pass::station; with more than one the
    // reports show which station each pass is over.
    std::vector<std::string> stations;
    std::vector<Station> stationPlaces;
};

std::string describeStation(const Station &station);

std::string lookTable(const ReportContext &c, const std::vector<Look> &looks,
                      const SubSolarPoint &sun);
nlohmann::json lookJson(const ReportContext &c, const std::vector<Look> &looks,
                        const SubSolarPoint &sun);

std::string passTable(const ReportContext &c, const PassResult &result);
nlohmann::json passJson(const ReportContext &c, const PassResult &result);
std::string passCsv(const ReportContext &c, const PassResult &result);

// One pass as JSON (times in ISO-8601 UTC to the second) and back; the satellite
// index is found again by catalog number among the context's sets.
nlohmann::json passToJson(const ReportContext &c, const Pass &p);
Pass passFromJson(const ReportContext &c, const nlohmann::json &j);

// "12:34" (minutes and seconds), or "1:02:03" beyond an hour.
std::string formatDuration(double seconds);

}  // namespace gstation
