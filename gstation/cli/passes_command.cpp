// gstation passes: every pass over the station in a window, as a table, CSV, JSON or chart.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "options.h"
#include "passes.h"
#include "report.h"
#include "sky_chart.h"
#include "subcommands.h"

namespace gstation {

namespace {

// A progress bar on stderr, drawn only when stderr is a terminal and the search lasts.
class ProgressBar {
  public:
    ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;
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
    CommonOptions common;
    std::string from;
    double days = 1.0;
    double minElevation = 0.0;
    bool json = false;
    bool csv = false;
    std::string svg;
    std::string svgPasses = "1";
    unsigned threads = 0;
};

void writeSvg(const PassOptions &o, const ReportContext &ctx, const PassResult &r) {
    std::size_t count = r.passes.size();
    if (o.svgPasses != "all") {
        count = std::min(count, static_cast<std::size_t>(parseNumber(o.svgPasses, "--svg-passes")));
    }
    std::vector<ChartPass> chart;
    for (std::size_t i = 0; i < count; ++i) {
        const Pass &p = r.passes[i];
        const ElementSet &set = (*ctx.sets)[p.satellite];
        chart.push_back(ChartPass{set.label(), p, passTrack(set, ctx.station, p, 10.0)});
    }
    if (chart.empty()) std::cerr << "gstation: warning: no pass to draw in " << o.svg << "\n";
    std::string title = fmt::format("Passes over {}", describeStation(ctx.station));
    std::ofstream out(o.svg, std::ios::binary | std::ios::trunc);
    out << skyChartSvg(chart, title);
    out.close();
    if (!out) throw std::runtime_error(fmt::format("cannot write '{}'", o.svg));
}

int runPasses(const PassOptions &o) {
    if (!(o.days > 0 && o.days <= 366))
        throw std::runtime_error("--days must be above 0 and at most 366");
    if (!(o.minElevation >= 0 && o.minElevation <= 90)) {
        throw std::runtime_error("--min-el must lie between 0 and 90");
    }
    if (o.svgPasses != "all") {
        double n = parseNumber(o.svgPasses, "--svg-passes");
        if (n < 1 || n != std::floor(n))
            throw std::runtime_error("--svg-passes must be a count or 'all'");
    }
    Catalogue cat = loadSelected(o.common);
    ReportContext ctx{&cat.sets, parseStation(o.common.station), 0, 0, o.minElevation, cat.source};
    ctx.from = resolveTime(o.from, "--from", cat, ctx.source);
    ctx.to = ctx.from + o.days * 86400.0;
    checkUsable(ctx.from, ctx.to);
    warnFarFromEpoch(cat.sets, ctx.from);

    PassSearch search{ctx.from, ctx.to, o.minElevation, o.threads, {}};
    ProgressBar bar;
    search.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
    PassResult result = findPasses(cat.sets, ctx.station, search);
    search.progress = {};
    bar.clear();

    if (!o.svg.empty()) writeSvg(o, ctx, result);
    if (o.json) {
        std::cout << passJson(ctx, result).dump(2) << "\n";
    } else if (o.csv) {
        std::cout << passCsv(ctx, result);
    } else {
        std::cout << passTable(ctx, result);
    }
    return outputWritten();
}

}  // namespace

Subcommand addPassesCommand(CLI::App &app) {
    auto o = std::make_shared<PassOptions>();
    CLI::App *passes = app.add_subcommand("passes", "Every pass over the station in a window");
    addCommonOptions(*passes, o->common);
    passes->add_option("--from", o->from,
                       "Start as ISO-8601 UTC, 'now' or 'epoch' (default: now; the built-in "
                       "sets: their epoch)");
    passes->add_option("--days", o->days, "Length of the window in days (default 1)");
    passes->add_option("--min-el", o->minElevation,
                       "Keep passes whose maximum elevation reaches this, degrees (default 0)");
    auto *jsonFlag = passes->add_flag("--json", o->json, "Print JSON instead of a table");
    auto *csvFlag = passes->add_flag("--csv", o->csv, "Print CSV instead of a table");
    jsonFlag->excludes(csvFlag);
    passes->add_option("--svg", o->svg, "Draw passes on a polar sky chart into this SVG file");
    passes->add_option("--svg-passes", o->svgPasses,
                       "How many passes the chart shows, from the first (a count or 'all'; "
                       "default 1)");
    passes->add_option("--threads", o->threads, "Search threads (default: one per processor)");
    return {passes, [o] { return runPasses(*o); }};
}

}  // namespace gstation
