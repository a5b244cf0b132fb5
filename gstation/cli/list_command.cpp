// gstation list: the satellites of the loaded element sets.
#include <iostream>
#include <memory>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "reports/report.h"

namespace gstation {

namespace {

struct ListOptions {
    CommonOptions common;
    ZoneOptions zone;
    std::string time;
    bool json = false;
    bool csv = false;
};

int runList(const ListOptions &o) {
    ZoneChoice zone(o.zone);
    Catalogue cat = loadSelected(o.common);
    ReportContext ctx{&cat.sets, singleStation(o.common), 0,  0,  0,    cat.source, {},
                      {},        zone.display(),          {}, {}, false};
    ctx.from = ctx.to = resolveTime(o.time.empty() ? "now" : o.time, "--time", cat, ctx.source);
    if (o.json) {
        std::cout << jsonText(satelliteJson(ctx)) << "\n";
    } else if (o.csv) {
        std::cout << satelliteCsv(ctx);
    } else {
        std::cout << satelliteTable(ctx);
    }
    return outputWritten();
}

}  // namespace

Subcommand addListCommand(CLI::App &app) {
    auto o = std::make_shared<ListOptions>();
    CLI::App *list = app.add_subcommand("list", "The satellites of the loaded element sets");
    addCommonOptions(*list, o->common);
    addZoneOptions(*list, o->zone);
    list->add_option("--time", o->time,
                     "Instant the ages are counted to: ISO-8601 UTC, 'now' or 'epoch' "
                     "(default: now)");
    auto *json = list->add_flag("--json", o->json, "Print JSON instead of a table");
    auto *csv = list->add_flag("--csv", o->csv, "Print CSV instead of a table");
    json->excludes(csv);
    return {list, [o] { return runList(*o); }};
}

}  // namespace gstation
