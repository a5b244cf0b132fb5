#include "station/station_choice.h"

#include <fmt/format.h>

#include <string_view>

#include "station/device_texts.h"

namespace gstation {
namespace {

// The device parsed from its option's text; a wrong text names the option and the text.
template <typename Config, typename Parse>
Config parsedDevice(std::string_view name, const std::string &text, Parse parse) {
    std::string why;
    const std::optional<Config> config = parse(text, why);
    if (config) return *config;
    // The parser names the option already: the message names it once, with the whole text.
    const std::string prefix = fmt::format("--{}: ", name);
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    throw DeviceChoiceError(fmt::format("--{} {}: {}", name, text, why));
}

// A device that must come from somewhere: the text, else the file's table.
template <typename Config>
Config requiredDevice(std::string_view name, const std::optional<Config> &chosen,
                      const StationFile *file, const std::string &usage) {
    if (chosen) return *chosen;
    if (file)
        throw std::runtime_error(
            fmt::format("{}: no [{}] table, and no --{}", file->path, name, name));
    throw DeviceChoiceError(
        fmt::format("{} or --config FILE with a [{}] table needed", usage, name));
}

}  // namespace

std::optional<std::string> chosenStationFile(const std::string &named) {
    if (!named.empty()) return named;
    return defaultStationFile();
}

const StationFile *StationSources::file() {
    if (!read_) {
        if (const std::optional<std::string> path = chosenStationFile(configOption_))
            file_ = loadStationFile(*path);
        read_ = true;
    }
    return file_ ? &*file_ : nullptr;
}

std::optional<RotatorConfig> StationSources::rotator(const std::string &text) {
    if (!text.empty()) return parsedDevice<RotatorConfig>("rotator", text, parseRotatorOption);
    const StationFile *f = file();
    return f ? f->rotator : std::nullopt;
}

std::optional<RigConfig> StationSources::rig(const std::string &text) {
    if (!text.empty()) return parsedDevice<RigConfig>("rig", text, parseRigOption);
    const StationFile *f = file();
    return f ? f->rig : std::nullopt;
}

RotatorConfig StationSources::requiredRotator(const std::string &text, const std::string &usage) {
    const std::optional<RotatorConfig> chosen = rotator(text);
    return requiredDevice("rotator", chosen, text.empty() ? file() : nullptr, usage);
}

RigConfig StationSources::requiredRig(const std::string &text, const std::string &usage) {
    const std::optional<RigConfig> chosen = rig(text);
    return requiredDevice("rig", chosen, text.empty() ? file() : nullptr, usage);
}

std::vector<std::string> StationSources::elementFiles(const std::vector<std::string> &given) {
    if (!given.empty()) return given;
    const StationFile *f = file();
    return f ? f->elementFiles : std::vector<std::string>{};
}

Station StationSources::station(const std::optional<Station> &given, const Station &fallback) {
    if (given) return *given;
    const StationFile *f = file();
    return firstGiven(std::optional<Station>{}, f ? f->station : std::nullopt, fallback);
}

}  // namespace gstation
