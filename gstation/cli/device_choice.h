// How a subcommand finds the device it drives: its option's text when given, else the station
// file's table; and the restart a simulated rotor needs.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "station/station_file.h"

namespace gstation {

// The station file to read: the one named (--config), else the default one when it exists.
std::optional<std::string> chosenStationFile(const std::string &named);

// The device named `name` ("rig", "rotator"): parsed from the option's text when given, else
// the [name] table of the station file. Throws, naming the option or the file, when the text
// is wrong or neither is there (a UsageError; `usage` then says what to give), or when the
// file lacks the table.
template <typename Config, typename Parse>
Config chosenDevice(std::string_view name, const std::string &text, const std::string &configFile,
                    Parse parse, std::optional<Config> StationFile::*table,
                    std::string_view usage) {
    std::string why;
    if (!text.empty()) {
        const std::optional<Config> config = parse(text, why);
        if (!config) throw UsageError(fmt::format("--{} {}: {}", name, text, why));
        return *config;
    }
    if (const std::optional<std::string> path = chosenStationFile(configFile)) {
        const StationFile file = loadStationFile(*path);
        if (file.*table) return *(file.*table);
        throw std::runtime_error(fmt::format("{}: no [{}] table, and no --{}", *path, name, name));
    }
    throw UsageError(fmt::format("{} or --config FILE with a [{}] table needed", usage, name));
}

// libazelgate binds its driver when the program starts: the simulated rotor's example driver
// needs this program started again, with the same arguments, with it on the loader's path.
// Returns at once when a driver is bound already; throws when the program cannot be restarted.
void relaunchForSimulatedRotor();

}  // namespace gstation
