// What the subcommands print: readable tables, JSON and CSV.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "prediction/look.h"
#include "prediction/orbit_check.h"
#include "prediction/pass_details.h"
#include "prediction/passes.h"
#include "reports/text_safety.h"
#include "reports/time_display.h"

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
    TimeDisplay times;  // how tables and CSV show instants (JSON is always UTC)
    Horizon horizon;    // where AOS and LOS were taken
    // Whether the pass reports carry the per-pass details (visible stretch, sun, Doppler of
    // these frequencies): their columns then stand even before the first pass comes.
    Radio radio;
    bool withDetails = false;
    // The window starts at the present: the table counts down to each AOS from `from`.
    bool countdown = false;
};

// The place of the station a pass is over.
const Station &stationOf(const ReportContext &c, const Pass &p);

// "horizon 10°", "horizon mask of 12 points from 0° to 25°", or empty for the plain horizon.
std::string describeHorizon(const Horizon &h);

std::string describeStation(const Station &station);

std::string lookTable(const ReportContext &c, const std::vector<Look> &looks,
                      const SubSolarPoint &sun);
nlohmann::json lookJson(const ReportContext &c, const std::vector<Look> &looks,
                        const SubSolarPoint &sun);

// The pass list. `details`, when given, holds one entry per pass of the result (same order):
// the visible stretch, the sun at TCA and the Doppler shifts become columns of their own.
// The table numbers the passes from 1 (the number `--detail` takes).
std::string passTable(const ReportContext &c, const PassResult &result,
                      const std::vector<PassDetails> &details = {});
nlohmann::json passJson(const ReportContext &c, const PassResult &result,
                        const std::vector<PassDetails> &details = {});
std::string passCsv(const ReportContext &c, const PassResult &result,
                    const std::vector<PassDetails> &details = {});

// One pass as JSON (times in ISO-8601 UTC to the second) and back; the satellite
// index is found again by catalog number among the context's sets.
nlohmann::json passToJson(const ReportContext &c, const Pass &p);
nlohmann::json passToJson(const ReportContext &c, const Pass &p, const PassDetails &d);
Pass passFromJson(const ReportContext &c, const nlohmann::json &j);

// One pass step by step (`passes --detail`), for following it by hand or another tool.
std::string trackTable(const ReportContext &c, const Pass &p, const std::vector<TrackStep> &steps);
std::string trackCsv(const ReportContext &c, const std::vector<TrackStep> &steps);
nlohmann::json trackJson(const ReportContext &c, const Pass &p,
                         const std::vector<TrackStep> &steps);

// The loaded sets (`gstation list`): catalog number, epoch and age at `c.from`, orbit class
// and period.
std::string satelliteTable(const ReportContext &c);
std::string satelliteCsv(const ReportContext &c);
nlohmann::json satelliteJson(const ReportContext &c);

// A JSON document as text; bytes that are not UTF-8 (names from a hostile file) are
// replaced, never an error.
std::string jsonText(const nlohmann::json &j);

// A catalog number as the reports show it: its digits, however many (270002, not alpha-5's
// "T0002").
std::string catalogText(int number);

// "12:34" (minutes and seconds), or "1:02:03" beyond an hour.
std::string formatDuration(double seconds);
// How soon a pass starts, hours and minutes: "in 00:56", "in 26:05"; "now" once it has.
std::string countdownText(double seconds);

}  // namespace gstation
