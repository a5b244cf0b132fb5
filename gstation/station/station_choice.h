// Which source gives each setting, the same for every subcommand: an option given on the
// command line wins over the station file (the one --config names, else the default file
// when it exists), which wins over the program's own default.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/device_config.h"
#include "station/station_file.h"

namespace gstation {

// A device text on the command line that is wrong, or a device that no source gives where
// one is needed: the command line is at fault, and the front ends end with their usage status.
class DeviceChoiceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The option's value when given, else the station file's, else the fallback.
template <typename T>
T firstGiven(const std::optional<T> &option, const std::optional<T> &file, T fallback) {
    return option ? *option : (file ? *file : fallback);
}

// The station file to read: the one named (--config), else the default one when it exists.
std::optional<std::string> chosenStationFile(const std::string &named);

// The sources of one subcommand's settings. The station file is read when first needed, so
// that a subcommand given everything on its command line does not read it.
class StationSources {
  public:
    explicit StationSources(std::string configOption) : configOption_(std::move(configOption)) {}

    // The station file; nullptr when there is none. Throws StationFileError.
    const StationFile *file();

    // The device from its option's text when one is given, else the station file's table,
    // else nothing. Throws DeviceChoiceError for a wrong text ("--rotator ad:x: x: ...").
    std::optional<RotatorConfig> rotator(const std::string &text);
    std::optional<RigConfig> rig(const std::string &text);

    // The same for a subcommand that cannot go without the device: throws DeviceChoiceError
    // when neither the text nor a station file is there (`usage` says what to give), and a
    // std::runtime_error when the station file lacks the device's table.
    RotatorConfig requiredRotator(const std::string &text, const std::string &usage);
    RigConfig requiredRig(const std::string &text, const std::string &usage);

    // The element files: those of the command line, else the station file's; empty when
    // neither names any (the built-in sets).
    std::vector<std::string> elementFiles(const std::vector<std::string> &given);

    // The station: the command line's when given, else the station file's, else `fallback`.
    Station station(const std::optional<Station> &given, const Station &fallback);

  private:
    std::string configOption_;
    bool read_ = false;
    std::optional<StationFile> file_;
};

}  // namespace gstation
