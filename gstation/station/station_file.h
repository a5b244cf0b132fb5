// The station file: the settings of one ground station in TOML, read by `gstation track`
// (and by any front end that needs the station, its devices or its element files). Every
// table and key is optional; options on the command line override what it says.
//
//   [station]   latitude, longitude (deg), height (m)
//   [elements]  files = ["..."] (relative to the station file's folder)
//   [rotator]   kind = "ad" | "fodtrack" | "if100" | "rotor", then by kind:
//               control, data (ports), azimuth_counts = [START, END], azimuth_travel (deg),
//               elevation_counts = [ZERO, NINETY] for "ad"; base (port) for "fodtrack" and
//               "if100"; device for "rotor"; address ("HOST:PORT") for "rotctld"; for all:
//               azimuth_limits = [LO, HI], elevation_limits = [LO, HI], park = [AZ, EL]
//               (or "K" for rotctld: the daemon's own park command)
//   [rig]       port ("COM2" or a device path), family = "framed" | "ascii", speed (bit/s),
//               address, model, downlink_vfo, uplink_vfo ("a", "b", "main-a", ...); or
//               rigctld = "HOST:PORT" (a transceiver behind Hamlib's rigctld, no family)
//               and doppler = "split" | "vfo" | "main-sub" | "simplex"
//   [[schedule]] satellite, priority (1 to 1000), min_max_elevation (deg), transmitter,
//               downlink, uplink (MHz), hours = [FROM, TO] (UTC hours of the day),
//               visible_only (true: passes seen by eye only); one table per satellite
//   [run]       park_after (s), refresh_hours, min_partial (s), azimuth_speed,
//               elevation_speed (deg/s), hours (the plan's window)
//   [track]     satellite, interval (s), min_elevation (deg), rotator_step (deg),
//               doppler_step (Hz), downlink, uplink (MHz), mode ("FM", "USB", ...),
//               tone (Hz, CTCSS on the uplink), park_at_end (true: the rotator parks at the
//               end, with the daemon's K for a rotctld rotator with park = "K")
//   [data]      sources = ["amateur", "25544", "https://..."] (what `gstation update`
//               fetches), transmitters = "URL" (the transmitter list), cacert = "FILE"
//   [transmitters]  "SATELLITE" = "TRANSMITTER": the transmitter a track takes for a
//               satellite (a name or catalog number), by its uuid or description
//   [[calibration]]  satellite = "AO-7", downlink = 120, uplink = -350 (Hz, added to what
//               the radio is sent after the Doppler), rig = "COM2" (optional: only with that
//               transceiver: its port, device path, rigctld address or family); an entry
//               for the rig in use wins over one for every rig
//
// An unknown table or key, a value of the wrong type or out of range is an error that names
// the file, the line and the key.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/device_config.h"
#include "devices/transceiver.h"
#include "elements/record_mapping.h"

namespace gstation {

struct TrackFileSettings {
    std::optional<std::string> satellite;
    std::optional<double> interval, minElevation, rotatorStep, dopplerStep;
    std::optional<double> slewRate;  // deg/s, for the pointing supervision
    std::optional<double> downlinkMHz, uplinkMHz;
    std::optional<double> toneHz;   // CTCSS on the uplink
    std::optional<bool> parkAtEnd;  // park the rotator when the tracking ends
    std::optional<Mode> mode;
};

struct DataFileSettings {
    std::vector<std::string> sources;
    std::optional<std::string> transmitters;
    std::optional<std::string> caFile;                      // resolved against the file's folder
    std::vector<std::pair<std::string, std::string>> pins;  // satellite, transmitter
};

// One [[calibration]] entry: the offsets of a satellite, on one rig or on every one.
struct CalibrationEntry {
    std::string satellite;           // a selector, as --sat takes
    std::optional<std::string> rig;  // "COM2", "/dev/ttyUSB0", "HOST:PORT" or a family
    double downlinkHz = 0, uplinkHz = 0;
};

// One wish of the schedule: a satellite the station tracks when it can.
struct ScheduleEntry {
    std::string satellite;         // a selector, as --sat takes
    int priority = 1;              // 1 to 1000; higher wins an overlap
    double minMaxElevation = 0.0;  // deg: passes lower than this are left out
    std::optional<std::string> transmitter;
    std::optional<double> downlinkMHz, uplinkMHz;
    std::optional<std::pair<double, double>> hours;  // UTC hours of the day [FROM, TO)
    bool visibleOnly = false;                        // only passes seen by eye
};

// How `gstation run` serves: every key optional.
struct RunFileSettings {
    std::optional<double> parkAfter;     // s: park when the next pass is further away
    std::optional<double> refreshHours;  // the element cache refreshed this often
    std::optional<double> minPartial;    // s: the shortest part of a pass tracked
    std::optional<double> azimuthSpeed, elevationSpeed;  // deg/s of the rotator
    std::optional<double> hours;                         // how far ahead the plan looks
};

struct StationFile {
    std::string path;  // where it was read from
    std::optional<Station> station;
    std::vector<std::string> elementFiles;  // resolved against the file's folder
    std::optional<RotatorConfig> rotator;
    std::optional<RigConfig> rig;
    TrackFileSettings track;
    DataFileSettings data;
    std::vector<CalibrationEntry> calibration;
    std::vector<ScheduleEntry> schedule;  // [[schedule]], in the file's order
    RunFileSettings run;                  // [run]
};

// Thrown for a file that cannot be read or holds a wrong key or value:
// "station.toml:12: [rig] speed: 9601 is not one of 110, 150, ...".
class StationFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

StationFile loadStationFile(const std::string &path);
// The same from a text, `path` naming it in errors and resolving relative element files.
StationFile parseStationFile(const std::string &text, const std::string &path);

// $XDG_CONFIG_HOME/gstation/station.toml (or ~/.config/... without XDG_CONFIG_HOME) when
// that file exists.
std::optional<std::string> defaultStationFile();

// Why a station position is unusable, or nothing when it is fine.
std::optional<std::string> stationProblem(const Station &station);

}  // namespace gstation
