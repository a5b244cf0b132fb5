// gstation update: fetches today's element sets and the transmitter list into the cache.
#include <unistd.h>

#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "data/update.h"
#include "reports/text_safety.h"
#include "station/station_choice.h"

namespace gstation {

namespace {

struct UpdateOptions {
    std::vector<std::string> sources;
    std::string transmitters, config, caFile;
    bool force = false;
};

// The sources named, else the station file's, else the default ones; the transmitter list
// when no element source is named or --transmitters is given.
std::vector<SourceRequest> sourcesOf(const UpdateOptions &o, const StationFile *file) {
    const DataFileSettings none;
    const DataFileSettings &data = file ? file->data : none;
    std::vector<std::string> names = o.sources;
    if (names.empty()) names = data.sources;
    if (names.empty()) names = defaultElementSources();
    std::vector<SourceRequest> requests;
    asUsage([&] {
        try {
            for (const std::string &name : names)
                requests.push_back(elementSource(name));
            if (o.sources.empty() || !o.transmitters.empty()) {
                std::string list =
                    !o.transmitters.empty() ? o.transmitters : data.transmitters.value_or("");
                requests.push_back(transmitterSource(list.empty() ? defaultTransmitterUrl() : list));
                if (list.empty()) requests.back().name = "transmitters";  // SatNOGS DB's
            }
        } catch (const std::invalid_argument &e) {
            throw UsageError(e.what());
        }
        return 0;
    });
    return requests;
}

UpdateRun updateRunFor(const UpdateOptions &o, const StationFile *file) {
    UpdateRun run;
    run.sources = sourcesOf(o, file);
    run.force = o.force;
    run.caFile = !o.caFile.empty() ? o.caFile : (file ? file->data.caFile.value_or("") : "");
    run.bounds = fetchBoundsFromEnvironment();
    run.lockWaitSeconds = lockWaitFromEnvironment();
    return run;
}

int runUpdateCommand(const UpdateOptions &o) {
    StationSources sources(o.config);
    UpdateRun run = updateRunFor(o, sources.file());
    run.terminal = isatty(STDERR_FILENO) != 0;
    UpdateCounts counts = runUpdate(run, std::cout, std::cerr);
    outputWritten();
    if (counts.failed) {
        throw std::runtime_error(
            fmt::format("{} of {} source(s) failed; the cache keeps the last good copy of each",
                        counts.failed, run.sources.size()));
    }
    return 0;
}

}  // namespace

std::size_t refreshCache(const StationFile *file, std::ostream &out) {
    UpdateRun run = updateRunFor(UpdateOptions{}, file);
    return runUpdate(run, out, out).failed;
}

Subcommand addUpdateCommand(CLI::App &app) {
    auto o = std::make_shared<UpdateOptions>();
    CLI::App *cmd = app.add_subcommand(
        "update", "Fetch today's element sets and the transmitter list into the cache");
    cmd->add_option("SOURCE", o->sources,
                    "A CelesTrak group (amateur, weather, stations, active, ...), a catalog "
                    "number, or an http, https or file URL of element sets (default: the "
                    "station file's [data] sources, else amateur and weather)");
    cmd->add_option("--transmitters", o->transmitters,
                    "URL of the transmitter list (default: the station file's, else SatNOGS "
                    "DB's); fetched when no SOURCE is named or this is given");
    cmd->add_flag("--force", o->force,
                  "Ask sources fetched within the last two hours again (never within ten "
                  "minutes of the last request)");
    cmd->add_option("--cacert", o->caFile,
                    "Trust the certificates in this file instead of the system's store");
    cmd->add_option("--config", o->config,
                    "Station file (default $XDG_CONFIG_HOME/gstation/station.toml if it exists)");
    return {cmd, [o] { return runUpdateCommand(*o); }};
}

}  // namespace gstation
