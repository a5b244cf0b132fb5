// gstation transmitters: the transmitters of the chosen satellites, from the cached
// transmitter list (else the built-in table).
#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "data/transmitters.h"
#include "reports/report.h"
#include "reports/text_safety.h"

namespace gstation {

namespace {

struct TransmittersOptions {
    CommonOptions common;
    bool all = false;
    bool json = false;
    bool csv = false;
};

struct Row {
    const ElementSet *satellite;
    Transmitter transmitter;
};

std::string megahertz(std::optional<double> low, std::optional<double> high) {
    if (!low && !high) return "";
    if (low && high && *high != *low) return fmt::format("{:.4f}-{:.4f}", *low / 1e6, *high / 1e6);
    return fmt::format("{:.4f}", (low ? *low : *high) / 1e6);
}

nlohmann::json rowJson(const Row &r) {
    const Transmitter &t = r.transmitter;
    auto number = [](std::optional<double> v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    return {{"satellite", validUtf8(r.satellite->label())},
            {"norad_cat_id", t.catalogNumber},
            {"uuid", validUtf8(t.uuid)},
            {"description", validUtf8(t.description)},
            {"type", validUtf8(t.type)},
            {"alive", t.alive},
            {"status", validUtf8(t.status)},
            {"downlink_low", number(t.downlinkLow)},
            {"downlink_high", number(t.downlinkHigh)},
            {"uplink_low", number(t.uplinkLow)},
            {"uplink_high", number(t.uplinkHigh)},
            {"mode", validUtf8(t.mode)},
            {"invert", t.invert},
            {"baud", number(t.baud)}};
}

std::string rowsCsv(const std::vector<Row> &rows) {
    std::string out =
        "satellite,catalog,uuid,description,type,alive,downlink_mhz,uplink_mhz,mode,invert,baud\n";
    for (const Row &r : rows) {
        const Transmitter &t = r.transmitter;
        out += fmt::format(
            "{},{},{},{},{},{},{},{},{},{},{}\n", csvField(r.satellite->label()), t.catalogNumber,
            csvField(t.uuid), csvField(t.description), csvField(t.type), t.alive ? "yes" : "no",
            megahertz(t.downlinkLow, t.downlinkHigh), megahertz(t.uplinkLow, t.uplinkHigh),
            csvField(t.mode), t.invert ? "yes" : "no", t.baud ? fmt::format("{:g}", *t.baud) : "");
    }
    return out;
}

std::string rowsTable(const std::vector<Row> &rows, const std::string &source) {
    std::string out = fmt::format("Transmitters from {}\n\n", terminalSafe(source));
    out += fmt::format("{:<20} {:>9} {:<28} {:<11} {:<19} {:<19} {:<8} {:<3} {:>6}\n", "Satellite",
                       "Catalog", "Description", "Type", "Downlink (MHz)", "Uplink (MHz)", "Mode",
                       "Inv", "Baud");
    for (const Row &r : rows) {
        const Transmitter &t = r.transmitter;
        out += fmt::format(
            "{} {:>9} {} {} {:<19} {:<19} {} {:<3} {:>6}{}\n", column(r.satellite->label(), 20),
            t.catalogNumber, column(t.description, 28), column(t.type, 11),
            megahertz(t.downlinkLow, t.downlinkHigh), megahertz(t.uplinkLow, t.uplinkHigh),
            column(t.mode, 8), t.invert ? "yes" : "", t.baud ? fmt::format("{:g}", *t.baud) : "",
            t.usable() ? "" : "  (not alive)");
    }
    if (rows.empty()) out += "(none)\n";
    return out;
}

int runTransmitters(const TransmittersOptions &o) {
    Catalogue cat = loadSelected(o.common);
    TransmitterList list = loadTransmitterList();
    std::vector<Row> rows;
    std::vector<int> seen;
    for (const ElementSet &s : cat.sets) {
        if (std::find(seen.begin(), seen.end(), s.catalogNumber) != seen.end()) continue;
        seen.push_back(s.catalogNumber);
        for (Transmitter &t : transmittersOf(list.entries, s.catalogNumber, o.all))
            rows.push_back(Row{&s, std::move(t)});
    }
    if (o.json) {
        nlohmann::json j{{"source", validUtf8(list.source)},
                         {"transmitters", nlohmann::json::array()}};
        for (const Row &r : rows)
            j["transmitters"].push_back(rowJson(r));
        std::cout << jsonText(j) << "\n";
    } else if (o.csv) {
        std::cout << rowsCsv(rows);
    } else {
        std::cout << rowsTable(rows, list.source);
    }
    return outputWritten();
}

}  // namespace

Subcommand addTransmittersCommand(CLI::App &app) {
    auto o = std::make_shared<TransmittersOptions>();
    CLI::App *cmd = app.add_subcommand(
        "transmitters", "The transmitters of the chosen satellites (alive ones unless --all)");
    cmd->add_option("--elements,--tle", o->common.elements,
                    "Element sets naming the satellites (default: the cached sets, else the "
                    "built-in ones)");
    cmd->add_option("--sat", o->common.satellites,
                    "Satellite name (or the start of one) or catalog number; may repeat")
        ->take_all();
    cmd->add_flag("--all-matches", o->common.allMatches,
                  "A --sat that starts several satellites' names takes them all");
    addConfigOption(*cmd, o->common.config);  // its [elements]
    cmd->add_flag("--all", o->all, "List the transmitters that are not alive as well");
    auto *json = cmd->add_flag("--json", o->json, "Print JSON instead of a table");
    auto *csv = cmd->add_flag("--csv", o->csv, "Print CSV instead of a table");
    json->excludes(csv);
    return {cmd, [o] { return runTransmitters(*o); }};
}

}  // namespace gstation
