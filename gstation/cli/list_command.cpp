// gstation list: the satellites of the loaded element sets.
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "data/cache.h"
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

// The cached sources behind the default sets, each with its age (nothing when the sets
// came from files or are the built-in ones).
std::vector<CachedSource> sourcesShown(const ListOptions &o, const Catalogue &cat) {
    if (!o.common.elements.empty() || cat.builtin) return {};
    std::vector<CachedSource> out;
    try {
        for (const CachedSource &s : readIndex(cacheFolder()).sources) {
            if (s.fetched > 0) out.push_back(s);
        }
    } catch (const std::runtime_error &) {
        // Said when the sets were loaded.
    }
    return out;
}

std::string sourcesTable(const std::vector<CachedSource> &sources, UnixTime now) {
    if (sources.empty()) return "";
    std::string out = "Sources in the cache (gstation update):\n";
    for (const CachedSource &s : sources) {
        out += fmt::format(
            "  {}: {} {}, fetched {} ({} ago){}\n", terminalSafe(s.name), s.count,
            s.kind == SourceKind::Elements ? "sets" : "transmitters", formatUtc(s.fetched),
            describeAge(now - s.fetched),
            s.lastError.empty() ? "" : "; the last update failed: " + terminalSafe(s.lastError));
    }
    return out + "\n";
}

nlohmann::json sourcesJson(const std::vector<CachedSource> &sources, UnixTime now) {
    nlohmann::json out = nlohmann::json::array();
    for (const CachedSource &s : sources) {
        out.push_back({{"name", validUtf8(s.name)},
                       {"kind", s.kind == SourceKind::Elements ? "elements" : "transmitters"},
                       {"url", validUtf8(s.url)},
                       {"count", s.count},
                       {"fetched", formatIso(s.fetched)},
                       {"age_hours", (now - s.fetched) / 3600.0},
                       {"last_error", validUtf8(s.lastError)}});
    }
    return out;
}

int runList(const ListOptions &o) {
    ZoneChoice zone(o.zone);
    Catalogue cat = loadSelected(o.common);
    ReportContext ctx{&cat.sets, singleStation(o.common), 0,  0,  0,    cat.source, {},
                      {},        zone.display(),          {}, {}, false};
    ctx.from = ctx.to = resolveTime(o.time.empty() ? "now" : o.time, "--time", cat, ctx.source);
    std::vector<CachedSource> sources = sourcesShown(o, cat);
    UnixTime now = currentTime();
    if (o.json) {
        nlohmann::json j = satelliteJson(ctx);
        if (!sources.empty()) j["sources"] = sourcesJson(sources, now);
        std::cout << jsonText(j) << "\n";
    } else if (o.csv) {
        std::cout << satelliteCsv(ctx);
    } else {
        std::cout << sourcesTable(sources, now) << satelliteTable(ctx);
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
