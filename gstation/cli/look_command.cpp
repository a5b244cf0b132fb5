// gstation look: where each satellite is at one instant.
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "look.h"
#include "options.h"
#include "report.h"
#include "subcommands.h"

namespace gstation {

namespace {

struct LookOptions {
    CommonOptions common;
    std::string time;
    std::optional<double> downlink;
    bool json = false;
};

int runLook(const LookOptions &o) {
    Catalogue cat = loadSelected(o.common);
    ReportContext ctx{&cat.sets, parseStation(o.common.station), 0, 0, 0, cat.source};
    ctx.from = ctx.to = resolveTime(o.time, "--time", cat, ctx.source);
    checkUsable(ctx.from, ctx.to);
    if (o.downlink && !(*o.downlink > 0))
        throw std::runtime_error("--downlink must be above 0 MHz");
    warnFarFromEpoch(cat.sets, ctx.from);
    std::vector<Look> looks;
    for (std::size_t i = 0; i < cat.sets.size(); ++i) {
        looks.push_back(lookAt(cat.sets[i], i, ctx.station, ctx.from, o.downlink));
    }
    SubSolarPoint sun = subSolarPoint(ctx.station, ctx.from);
    if (o.json) {
        std::cout << lookJson(ctx, looks, sun).dump(2) << "\n";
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
    look->add_option("--time", o->time,
                     "Instant as ISO-8601 UTC (2018-01-21T06:00:00Z), 'now' or 'epoch' "
                     "(default: now; the built-in sets: their epoch)");
    look->add_option("--downlink", o->downlink, "Downlink frequency in MHz, for the Doppler shift");
    look->add_flag("--json", o->json, "Print JSON instead of a table");
    return {look, [o] { return runLook(*o); }};
}

}  // namespace gstation
