// gstation: look angles and pass predictions for a ground station.
#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "catalogue.h"
#include "look.h"
#include "passes.h"
#include "report.h"
#include "sky_chart.h"

namespace gs = gstation;

namespace {

// The station used when none is given: a site in the Netherlands.
constexpr gs::Station kDefaultStation{52.0, 4.5, 10.0};
constexpr double kFarFromEpochDays = 30.0;

struct Common {
    std::string tle;
    std::vector<std::string> satellites;
    std::string station;
};

void addCommon(CLI::App &cmd, Common &c) {
    cmd.add_option("--tle", c.tle,
                   "File of two-line element sets (default: the built-in sets from January 2018)");
    cmd.add_option("--sat", c.satellites,
                   "Satellite name (or part of one) or catalog number; may repeat")
        ->take_all();
    cmd.add_option(
        "--station", c.station,
        fmt::format("Station as LAT,LON[,HEIGHT_M] in degrees north/east and metres "
                    "(default {},{},{:.0f})",
                    kDefaultStation.latitude, kDefaultStation.longitude, kDefaultStation.height));
}

double number(std::string_view text, const char *what) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        throw std::runtime_error(fmt::format("{} '{}' is not a number", what, text));
    }
    return value;
}

gs::Station parseStation(const std::string &text) {
    if (text.empty()) return kDefaultStation;
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    parts.push_back(rest);
    if (parts.size() < 2 || parts.size() > 3) {
        throw std::runtime_error(
            fmt::format("--station '{}': expected LAT,LON or LAT,LON,HEIGHT_M", text));
    }
    gs::Station s{number(parts[0], "latitude"), number(parts[1], "longitude"),
                  parts.size() == 3 ? number(parts[2], "height") : 0.0};
    if (s.latitude < -90 || s.latitude > 90) {
        throw std::runtime_error(fmt::format("latitude {} is outside -90 to 90", s.latitude));
    }
    if (s.longitude < -180 || s.longitude > 360) {
        throw std::runtime_error(fmt::format("longitude {} is outside -180 to 360", s.longitude));
    }
    if (s.longitude > 180) s.longitude -= 360;
    if (s.height < -500 || s.height > 100000) {
        throw std::runtime_error(fmt::format("height {} m is outside -500 to 100000", s.height));
    }
    return s;
}

gs::Catalogue load(const Common &c) {
    gs::Catalogue cat = c.tle.empty() ? gs::builtinCatalogue() : gs::loadCatalogue(c.tle);
    for (const gs::ParseError &e : cat.errors)
        std::cerr << "gstation: " << e.describe() << "\n";
    if (!cat.errors.empty()) {
        std::cerr << fmt::format("gstation: skipped {} malformed element set(s) of {}\n",
                                 cat.errors.size(), cat.source);
    }
    if (cat.sets.empty())
        throw std::runtime_error(fmt::format("no element sets in {}", cat.source));
    cat.sets = gs::selectSatellites(cat.sets, c.satellites);
    return cat;
}

// A time option: ISO-8601, "now", or "epoch" (the newest epoch of the sets). Without
// one, the built-in sets start at their epoch and a file of sets starts now.
gs::UnixTime resolveTime(const std::string &text, const char *option, const gs::Catalogue &cat,
                         std::string &note) {
    std::string choice = text.empty() ? (cat.builtin ? "epoch" : "now") : text;
    if (choice == "now") return gs::currentTime();
    if (choice == "epoch") {
        gs::UnixTime newest = gs::epochTime(cat.sets.front()), oldest = newest;
        for (const gs::ElementSet &s : cat.sets) {
            newest = std::max(newest, gs::epochTime(s));
            oldest = std::min(oldest, gs::epochTime(s));
        }
        newest = std::floor(newest);
        std::string first = gs::formatUtc(oldest).substr(0, 10);
        std::string last = gs::formatUtc(newest).substr(0, 10);
        note = first == last ? fmt::format("{}, epoch {}; ", cat.source, last)
                             : fmt::format("{}, epochs {} to {}; ", cat.source, first, last);
        note += text.empty() ? fmt::format(
                                   "these sets are old, so the time is their newest "
                                   "epoch ({} now for the present)",
                                   option)
                             : "the time is their newest epoch";
        return newest;
    }
    std::string why;
    auto t = gs::parseIsoTime(choice, why);
    if (!t) throw std::runtime_error(fmt::format("time '{}': {}", choice, why));
    return *t;
}

// A full disk or a closed pipe shows only when the output is flushed.
int outputWritten() {
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the output");
    return 0;
}

void checkUsable(gs::UnixTime from, gs::UnixTime to) {
    if (from < gs::kFirstUsableTime || to > gs::kLastUsableTime) {
        throw std::runtime_error("times must lie between 1902 and 2099");
    }
}

void warnFarFromEpoch(const std::vector<gs::ElementSet> &sets, gs::UnixTime t) {
    std::size_t far = 0;
    double worst = 0.0;
    for (const gs::ElementSet &s : sets) {
        double days = std::abs(t - gs::epochTime(s)) / 86400.0;
        if (days > kFarFromEpochDays) ++far;
        worst = std::max(worst, days);
    }
    if (far) {
        std::cerr << fmt::format(
            "gstation: warning: {} element set(s) are up to {:.0f} days from their epoch; "
            "predictions drift away from the epoch (use current sets with --tle)\n",
            far, worst);
    }
}

int runLook(const Common &c, const std::string &time, std::optional<double> downlink, bool json) {
    gs::Catalogue cat = load(c);
    gs::ReportContext ctx{&cat.sets, parseStation(c.station), 0, 0, 0, cat.source};
    ctx.from = ctx.to = resolveTime(time, "--time", cat, ctx.source);
    checkUsable(ctx.from, ctx.to);
    if (downlink && !(*downlink > 0)) throw std::runtime_error("--downlink must be above 0 MHz");
    warnFarFromEpoch(cat.sets, ctx.from);
    std::vector<gs::Look> looks;
    for (std::size_t i = 0; i < cat.sets.size(); ++i) {
        looks.push_back(gs::lookAt(cat.sets[i], i, ctx.station, ctx.from, downlink));
    }
    gs::SubSolarPoint sun = gs::subSolarPoint(ctx.station, ctx.from);
    if (json) {
        std::cout << gs::lookJson(ctx, looks, sun).dump(2) << "\n";
    } else {
        std::cout << gs::lookTable(ctx, looks, sun);
    }
    return outputWritten();
}

// A progress bar on stderr, drawn only when stderr is a terminal and the search lasts.
class ProgressBar {
  public:
    ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
    ~ProgressBar() { clear(); }
    // Takes the bar off its line, before anything else is written to the terminal.
    void clear() {
        if (drawn_) std::cerr << "\r" << std::string(60, ' ') << "\r" << std::flush;
        drawn_ = false;
    }
    void operator()(std::size_t done, std::size_t total) {
        if (!terminal_ || Clock::now() - start_ < std::chrono::milliseconds(500)) return;
        constexpr std::size_t kWidth = 30;
        std::size_t filled = total ? kWidth * done / total : kWidth;
        std::cerr << fmt::format("\r[{}{}] {}/{} satellites", std::string(filled, '#'),
                                 std::string(kWidth - filled, '.'), done, total)
                  << std::flush;
        drawn_ = true;
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    bool drawn_ = false;
    Clock::time_point start_;
};

struct PassOptions {
    std::string from;
    double days = 1.0;
    double minElevation = 0.0;
    bool json = false;
    bool csv = false;
    std::string svg;
    std::string svgPasses = "1";
    unsigned threads = 0;
};

void writeSvg(const PassOptions &o, const gs::ReportContext &ctx, const gs::PassResult &r) {
    std::size_t count = r.passes.size();
    if (o.svgPasses != "all") {
        count = std::min(count, static_cast<std::size_t>(number(o.svgPasses, "--svg-passes")));
    }
    std::vector<gs::ChartPass> chart;
    for (std::size_t i = 0; i < count; ++i) {
        const gs::Pass &p = r.passes[i];
        const gs::ElementSet &set = (*ctx.sets)[p.satellite];
        chart.push_back(gs::ChartPass{set.label(), p, gs::passTrack(set, ctx.station, p, 10.0)});
    }
    if (chart.empty()) std::cerr << "gstation: warning: no pass to draw in " << o.svg << "\n";
    std::string title = fmt::format("Passes over {}", gs::describeStation(ctx.station));
    std::ofstream out(o.svg, std::ios::binary | std::ios::trunc);
    out << gs::skyChartSvg(chart, title);
    out.close();
    if (!out) throw std::runtime_error(fmt::format("cannot write '{}'", o.svg));
}

int runPasses(const Common &c, const PassOptions &o) {
    if (!(o.days > 0 && o.days <= 366))
        throw std::runtime_error("--days must be above 0 and at most 366");
    if (!(o.minElevation >= 0 && o.minElevation <= 90)) {
        throw std::runtime_error("--min-el must lie between 0 and 90");
    }
    if (o.svgPasses != "all") {
        double n = number(o.svgPasses, "--svg-passes");
        if (n < 1 || n != std::floor(n))
            throw std::runtime_error("--svg-passes must be a count or 'all'");
    }
    gs::Catalogue cat = load(c);
    gs::ReportContext ctx{&cat.sets, parseStation(c.station), 0, 0, o.minElevation, cat.source};
    ctx.from = resolveTime(o.from, "--from", cat, ctx.source);
    ctx.to = ctx.from + o.days * 86400.0;
    checkUsable(ctx.from, ctx.to);
    warnFarFromEpoch(cat.sets, ctx.from);

    gs::PassSearch search{ctx.from, ctx.to, o.minElevation, o.threads};
    ProgressBar bar;
    search.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
    gs::PassResult result = gs::findPasses(cat.sets, ctx.station, search);
    search.progress = {};
    bar.clear();

    if (!o.svg.empty()) writeSvg(o, ctx, result);
    if (o.json) {
        std::cout << gs::passJson(ctx, result).dump(2) << "\n";
    } else if (o.csv) {
        std::cout << gs::passCsv(ctx, result);
    } else {
        std::cout << gs::passTable(ctx, result);
    }
    return outputWritten();
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"gstation: look angles and pass predictions for a satellite ground station"};
    app.require_subcommand(1);

    Common lookCommon;
    std::string lookTime;
    std::optional<double> downlink;
    bool lookJsonOut = false;
    CLI::App *look = app.add_subcommand("look", "Where each satellite is at one instant");
    addCommon(*look, lookCommon);
    look->add_option("--time", lookTime,
                     "Instant as ISO-8601 UTC (2018-01-21T06:00:00Z), 'now' or 'epoch' "
                     "(default: now; the built-in sets: their epoch)");
    look->add_option("--downlink", downlink, "Downlink frequency in MHz, for the Doppler shift");
    look->add_flag("--json", lookJsonOut, "Print JSON instead of a table");

    Common passCommon;
    PassOptions po;
    CLI::App *passes = app.add_subcommand("passes", "Every pass over the station in a window");
    addCommon(*passes, passCommon);
    passes->add_option("--from", po.from,
                       "Start as ISO-8601 UTC, 'now' or 'epoch' (default: now; the built-in "
                       "sets: their epoch)");
    passes->add_option("--days", po.days, "Length of the window in days (default 1)");
    passes->add_option("--min-el", po.minElevation,
                       "Keep passes whose maximum elevation reaches this, degrees (default 0)");
    auto *jsonFlag = passes->add_flag("--json", po.json, "Print JSON instead of a table");
    auto *csvFlag = passes->add_flag("--csv", po.csv, "Print CSV instead of a table");
    jsonFlag->excludes(csvFlag);
    passes->add_option("--svg", po.svg, "Draw passes on a polar sky chart into this SVG file");
    passes->add_option("--svg-passes", po.svgPasses,
                       "How many passes the chart shows, from the first (a count or 'all'; "
                       "default 1)");
    passes->add_option("--threads", po.threads, "Search threads (default: one per processor)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    try {
        if (*look) return runLook(lookCommon, lookTime, downlink, lookJsonOut);
        return runPasses(passCommon, po);
    } catch (const std::exception &e) {
        std::cerr << "gstation: error: " << e.what() << "\n";
        return 1;
    }
}
