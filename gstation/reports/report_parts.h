// What the report files share (the tables, JSON and CSV of report.h): for those files only.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reports/report.h"

namespace gstation {

// "52.000° N": a latitude or longitude with its hemisphere.
std::string hemisphere(double value, char positive, char negative);

const ElementSet &setOf(const ReportContext &c, std::size_t index);

// Whether the reports show the station of each pass (more than one was searched).
bool manyStations(const ReportContext &c);

nlohmann::json stationJson(const Station &s);

// How the pass table lays out its columns, from what its rows need.
struct PassLayout {
    std::size_t numberWidth = 1;
    bool datedTca = false;  // some TCA or LOS falls on a later date than its AOS
    bool datedLos = false;
    bool details = false;
    bool downlink = false;
    bool uplink = false;
    bool countdown = false;   // the window starts now: each pass shows how soon it starts
    bool cutAtStart = false;  // some pass is under way when the window opens
    bool cutAtEnd = false;    // ... or when it closes
};

PassLayout layoutFor(const ReportContext &c, const PassResult &r,
                     const std::vector<PassDetails> &details);

}  // namespace gstation
