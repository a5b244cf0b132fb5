// The station file: the settings of one ground station in TOML, read by `gstation track`
// (and by any front end that needs the station, its devices or its element files). Every
// table and key is optional; options on the command line override what it says.
//
//   [station]   latitude, longitude (deg), height (m)
//   [elements]  files = ["..."] (relative to the station file's folder)
//   [rotator]   kind = "ad" | "fodtrack" | "if100" | "rotor", then by kind:
//               control, data (ports), azimuth_counts = [START, END], azimuth_travel (deg),
//               elevation_counts = [ZERO, NINETY] for "ad"; base (port) for "fodtrack" and
//               "if100"; device for "rotor"; for all: azimuth_limits = [LO, HI],
//               elevation_limits = [LO, HI], park = [AZ, EL]
//   [rig]       port ("COM2" or a device path), family = "framed" | "ascii", speed (bit/s),
//               address, model, downlink_vfo, uplink_vfo ("a", "b", "main-a", ...)
//   [track]     satellite, interval (s), min_elevation (deg), rotator_step (deg),
//               doppler_step (Hz), downlink, uplink (MHz), mode ("FM", "USB", ...)
//   [data]      sources = ["amateur", "25544", "https://..."] (what `gstation update`
//               fetches), transmitters = "URL" (the transmitter list), cacert = "FILE"
//   [transmitters]  "SATELLITE" = "TRANSMITTER": the transmitter a track takes for a
//               satellite (a name or catalog number), by its uuid or description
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
    std::optional<Mode> mode;
};

struct DataFileSettings {
    std::vector<std::string> sources;
    std::optional<std::string> transmitters;
    std::optional<std::string> caFile;                      // resolved against the file's folder
    std::vector<std::pair<std::string, std::string>> pins;  // satellite, transmitter
};

struct StationFile {
    std::string path;  // where it was read from
    std::optional<Station> station;
    std::vector<std::string> elementFiles;  // resolved against the file's folder
    std::optional<RotatorConfig> rotator;
    std::optional<RigConfig> rig;
    TrackFileSettings track;
    DataFileSettings data;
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
