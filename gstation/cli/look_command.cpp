// gstation look: where each satellite is at one instant.
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "prediction/look.h"
#include "reports/report.h"

namespace gstation {

namespace {

struct LookOptions {
    CommonOptions common;
    ZoneOptions zone;
    std::string time;
    std::optional<double> downlink;
    bool json = false;
};

int runLook(const LookOptions &o) {
    ZoneChoice zone(o.zone);
    Catalogue cat = loadSelected(o.common);
    ReportContext ctx{&cat.sets, singleStation(o.common), 0,  0,  0,    cat.source, {},
                      {},        zone.display(),          {}, {}, false};
    ctx.from = ctx.to = resolveTime(o.time, "--time", cat, ctx.source);
    keepNearestEpochs(cat, ctx.from, ctx.source);
    checkUsable(ctx.from, ctx.to);
    keepSoundOrbits(cat.sets, ctx.from, ctx.to);
    if (cat.sets.empty()) throw std::runtime_error("no satellite left to look at");
    warnFarFromEpoch(cat.sets, ctx.from, ctx.to);
    std::vector<Look> looks;
    for (std::size_t i = 0; i < cat.sets.size(); ++i) {
        looks.push_back(lookAt(cat.sets[i], i, ctx.station, ctx.from, o.downlink));
    }
    SubSolarPoint sun = subSolarPoint(ctx.station, ctx.from);
    if (o.json) {
        std::cout << jsonText(lookJson(ctx, looks, sun)) << "\n";
    } else {
        std::cout << lookTable(ctx, looks, sun);
    }
    return outputWritten();
}

}  // namespace

Subcommand addLookCommand(CLI::App &app) {
    auto o = std::make_shared<LookOptions>();
    CLI::App *look = app.add_subcommand("look", "Where each satellite is at one instant");
    addCommonOptions(*look, o->common);
    addZoneOptions(*look, o->zone);
    look->add_option("--time", o->time,
                     "Instant as ISO-8601 UTC (2018-01-21T06:00:00Z), 'now' or 'epoch' "
                     "(default: now; the built-in sets: their epoch)");
    look->add_option("--downlink", o->downlink, "Downlink frequency in MHz, for the Doppler shift")
        ->check(numberIn(0, kHighestFrequencyMHz, true));
    look->add_flag("--json", o->json, "Print JSON instead of a table");
    return {look, [o] { return runLook(*o); }};
}

}  // namespace gstation
