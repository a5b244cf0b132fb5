// gstation passes: every pass over the station in a window, as a table, CSV, JSON or chart.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "cli/frequency_choice.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "prediction/horizon_mask.h"
#include "prediction/pass_details.h"
#include "prediction/passes.h"
#include "reports/pass_stream.h"
#include "reports/report.h"
#include "reports/sky_chart.h"
#include "reports/text_safety.h"
#include "station/station_choice.h"

namespace gstation {

namespace {

// A progress bar on stderr, drawn only when stderr is a terminal and the search lasts.
class ProgressBar {
  public:
    // `draw`: whether the bar may be drawn at all (not while output streams to a terminal).
    explicit ProgressBar(bool draw = true)
        : terminal_(draw && isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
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
    ZoneOptions zone;
    std::string from;
    double days = 1.0;
    double minElevation = 0.0;
    std::optional<double> downlink;
    std::optional<double> uplink;
    bool doppler = false;
    std::string transmitter;
    bool json = false;
    bool csv = false;
    bool sorted = false;
    std::string svg;
    std::string svgPasses = "1";
    unsigned threads = 0;
    std::optional<double> horizon;
    std::string horizonMask;
    std::optional<std::size_t> detail;
    double step = 10.0;
};

// The most passes a chart may be asked for (a count beyond this is a mistake, not a chart).
constexpr double kMostChartPasses = 1e6;
// The most a track may be stepped by, s.
constexpr double kLongestStep = 3600.0;

void writeSvg(const PassOptions &o, const ReportContext &ctx, const PassResult &r,
              const Horizon &horizon) {
    std::size_t count = r.passes.size();
    if (!isKeyword(o.svgPasses, "all")) {
        // Checked by the option: a whole count from 1 to kMostChartPasses.
        count = std::min(count, static_cast<std::size_t>(parseNumber(o.svgPasses, "--svg-passes")));
    }
    std::vector<ChartPass> chart;
    for (std::size_t i = 0; i < count; ++i) {
        const Pass &p = r.passes[i];
        const ElementSet &set = (*ctx.sets)[p.satellite];
        const Station &station =
            ctx.stationPlaces.empty() ? ctx.station : ctx.stationPlaces[p.station];
        chart.push_back(ChartPass{set.label(), p, passTrack(set, station, p, 10.0)});
    }
    if (chart.empty())
        std::cerr << "gstation: warning: no pass to draw in " << terminalSafe(o.svg) << "\n";
    ChartStyle style{fmt::format("Passes over {}", describeStation(ctx.station)), ctx.times,
                     horizon};
    std::ofstream out(o.svg, std::ios::binary | std::ios::trunc);
    out << skyChartSvg(chart, style);
    out.close();
    if (!out) throw std::runtime_error(fmt::format("cannot write '{}'", o.svg));
}

// The pass search, with a progress bar on a terminal.
PassResult search(const PassOptions &o, const ReportContext &ctx, const Catalogue &cat,
                  const Horizon &horizon) {
    PassSearch search{ctx.from, ctx.to, o.minElevation, o.threads};
    search.horizon = horizon;
    ProgressBar bar;
    search.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
    PassResult result = findPasses(cat.sets, ctx.stationPlaces, search);
    search.progress = {};
    bar.clear();
    return result;
}

// CSV and JSON written satellite by satellite while the search runs.
int streamPasses(const PassOptions &o, const ReportContext &ctx, const Catalogue &cat,
                 const Horizon &horizon) {
    PassSearch search{ctx.from, ctx.to, o.minElevation, o.threads};
    search.horizon = horizon;
    PassStream out(std::cout, ctx, o.csv ? PassStream::Form::Csv : PassStream::Form::Json);
    // The details are worked out on the searching threads, each pair's into a place of its
    // own, and written with the pair's passes.
    std::size_t stations = ctx.stationPlaces.size();
    std::vector<std::vector<PassDetails>> details(cat.sets.size() * stations);
    auto place = [&](const PassResult &part) -> std::vector<PassDetails> & {
        const Pass &first = part.passes.front();
        return details[first.satellite * stations + first.station];
    };
    search.prepare = [&](PassResult &part) {
        if (!part.passes.empty()) place(part) = PassStream::workOutDetails(ctx, part);
    };
    search.deliver = [&](PassResult &&part) {
        if (part.passes.empty()) return out.add(part, {});
        out.add(part, std::exchange(place(part), {}));
    };
    findPasses(cat.sets, ctx.stationPlaces, search);
    out.finish();
    return outputWritten();
}

// `--detail N`: the Nth pass of the list, step by step.
int printDetail(const PassOptions &o, const ReportContext &ctx, const PassResult &r,
                const Radio &radio) {
    if (*o.detail > r.passes.size()) {
        throw UsageError(
            fmt::format("--detail {}: the list has {} pass(es)", *o.detail, r.passes.size()));
    }
    const Pass &p = r.passes[*o.detail - 1];
    std::vector<TrackStep> steps =
        steppedTrack((*ctx.sets)[p.satellite], stationOf(ctx, p), p, o.step, radio);
    if (o.json) {
        std::cout << jsonText(trackJson(ctx, p, steps)) << "\n";
    } else if (o.csv) {
        std::cout << trackCsv(ctx, steps);
    } else {
        std::cout << trackTable(ctx, p, steps);
    }
    return outputWritten();
}

// Passes in their order as CSV or JSON, a few thousand at a time, so that no text of the
// whole list is held besides the passes themselves; the details of each piece worked out
// just before it is written.
void writeInPieces(const ReportContext &ctx, const PassResult &result, unsigned threads,
                   PassStream &out) {
    constexpr std::size_t kPiece = 4096;
    PassResult piece;
    for (std::size_t i = 0; i < result.passes.size(); i += kPiece) {
        auto from = static_cast<std::ptrdiff_t>(i);
        auto to = static_cast<std::ptrdiff_t>(std::min(result.passes.size(), i + kPiece));
        piece.passes.assign(result.passes.begin() + from, result.passes.begin() + to);
        std::vector<PassDetails> details =
            allPassDetails(*ctx.sets, ctx.stationPlaces, piece.passes, ctx.radio, threads);
        for (std::size_t k = 0; k < details.size(); ++k)  // the finer check decides
            piece.passes[k].visible = details[k].visibleFrom.has_value();
        out.add(piece, details);
    }
}

// The passes of a search as they come, pair by pair, kept by the window of time their AOS
// falls in, in blocks of a fixed size (no copy of the whole list while it grows).
class PassesByWindow {
  public:
    PassesByWindow(UnixTime from, UnixTime to) : from_(from) {
        std::size_t count = static_cast<std::size_t>(std::ceil((to - from) / kWindow));
        windows_.resize(std::max<std::size_t>(count, 1));
    }

    // Passes before the window's start go with the first, those after its end with the last.
    void add(const Pass &p) {
        double at = std::floor((p.aos - from_) / kWindow);
        auto last = static_cast<double>(windows_.size() - 1);
        std::vector<std::vector<Pass>> &blocks =
            windows_[static_cast<std::size_t>(std::clamp(at, 0.0, last))];
        if (blocks.empty() || blocks.back().size() == kBlock) {
            blocks.emplace_back();
            blocks.back().reserve(kBlock);
        }
        blocks.back().push_back(p);
    }

    std::size_t windows() const { return windows_.size(); }

    // The passes of window k in the order of the whole list (AOS, then set, then station),
    // taken out.
    std::vector<Pass> take(std::size_t k) {
        std::vector<Pass> out;
        std::size_t count = 0;
        for (const std::vector<Pass> &b : windows_[k])
            count += b.size();
        out.reserve(count);
        for (std::vector<Pass> &b : windows_[k]) {
            out.insert(out.end(), b.begin(), b.end());
            std::vector<Pass>().swap(b);
        }
        windows_[k].clear();
        std::sort(out.begin(), out.end(), passOrder);
        return out;
    }

  private:
    static constexpr double kWindow = 6 * 3600.0;  // s
    static constexpr std::size_t kBlock = 4096;
    UnixTime from_;
    std::vector<std::vector<std::vector<Pass>>> windows_;
};

// CSV and JSON in AOS order: the search's passes kept by window of time, then each window
// sorted, its details worked out and written in turn, so that memory holds the passes of the
// whole list but the details of one window only.
int sortedPasses(const PassOptions &o, const ReportContext &ctx, const Catalogue &cat,
                 const Horizon &horizon) {
    PassSearch search{ctx.from, ctx.to, o.minElevation, o.threads};
    search.horizon = horizon;
    PassesByWindow kept(ctx.from, ctx.to);
    PassResult steady;
    search.deliver = [&](PassResult &&part) {
        for (const Pass &p : part.passes)
            kept.add(p);
        steady.steady.insert(steady.steady.end(), part.steady.begin(), part.steady.end());
    };
    {
        ProgressBar bar;
        search.progress = [&bar](std::size_t done, std::size_t total) { bar(done, total); };
        findPasses(cat.sets, ctx.stationPlaces, search);
    }
    PassStream out(std::cout, ctx, o.csv ? PassStream::Form::Csv : PassStream::Form::Json);
    out.add(steady, {});
    for (std::size_t k = 0; k < kept.windows(); ++k) {
        PassResult window;
        window.passes = kept.take(k);
        writeInPieces(ctx, window, o.threads, out);
    }
    out.finish();
    return outputWritten();
}

// --doppler without frequencies: the transmitter list's for the one satellite searched.
Radio radioFor(const PassOptions &o, const Catalogue &cat) {
    if (!o.doppler || o.downlink || o.uplink) return Radio{o.downlink, o.uplink};
    for (const ElementSet &s : cat.sets) {
        if (s.catalogNumber != cat.sets.front().catalogNumber)
            throw UsageError(
                "--doppler takes one satellite's frequencies from the transmitter list: give "
                "--sat for one satellite, or --downlink/--uplink");
    }
    StationSources sources("");  // the default station file's [transmitters], if any
    auto choice = frequenciesFromList(cat.sets.front(), o.transmitter, sources.file());
    if (!choice) {
        throw UsageError(fmt::format("no transmitter of {} is known; give --downlink/--uplink",
                                     terminalSafe(cat.sets.front().label())));
    }
    std::cerr << "gstation: " << choice->said << "\n";
    auto mhz = [](std::optional<double> hz) {
        return hz ? std::optional<double>(*hz / 1e6) : std::nullopt;
    };
    return Radio{mhz(choice->downlinkHz), mhz(choice->uplinkHz)};
}

int runPasses(const PassOptions &o) {
    ZoneChoice zone(o.zone);
    Horizon horizon = o.horizon ? Horizon::constant(*o.horizon) : Horizon{};
    if (!o.horizonMask.empty()) horizon = loadHorizonMask(o.horizonMask);
    Catalogue cat = loadSelected(o.common);
    std::vector<NamedStation> named = parseStations(o.common);
    ReportContext ctx{&cat.sets, named.front().station, 0,       0,  o.minElevation, cat.source, {},
                      {},        zone.display(),        horizon, {}, false};
    for (const NamedStation &n : named) {
        ctx.stations.push_back(n.name);
        ctx.stationPlaces.push_back(n.station);
    }
    ctx.from = resolveTime(o.from, "--from", cat, ctx.source);
    ctx.to = ctx.from + o.days * 86400.0;
    // The window opens at the present (--from now, or a file of sets without --from).
    ctx.countdown = o.from.empty() ? !cat.builtin : isKeyword(o.from, "now");
    keepNearestEpochs(cat, ctx.from, ctx.source);
    checkUsable(ctx.from, ctx.to);
    keepSoundOrbits(cat.sets, ctx.from, ctx.to);
    if (cat.sets.empty()) throw std::runtime_error("no satellite left to search");
    warnFarFromEpoch(cat.sets, ctx.from, ctx.to);

    Radio radio = radioFor(o, cat);
    ctx.radio = radio;
    ctx.withDetails = true;
    // CSV and JSON go out as the search runs unless the whole list is asked for in order
    // (or a chart or --detail needs it); the table is always in order.
    if ((o.csv || o.json) && o.svg.empty() && !o.detail)
        return o.sorted ? sortedPasses(o, ctx, cat, horizon) : streamPasses(o, ctx, cat, horizon);
    PassResult result = search(o, ctx, cat, horizon);
    if (o.detail) return printDetail(o, ctx, result, radio);
    std::vector<PassDetails> details =
        allPassDetails(cat.sets, ctx.stationPlaces, result.passes, radio, o.threads);
    for (std::size_t i = 0; i < details.size(); ++i)  // the finer check decides
        result.passes[i].visible = details[i].visibleFrom.has_value();
    if (!o.svg.empty()) writeSvg(o, ctx, result, horizon);
    if (o.json || o.csv) {
        PassStream out(std::cout, ctx, o.csv ? PassStream::Form::Csv : PassStream::Form::Json);
        PassResult steady;
        steady.steady = std::move(result.steady);
        out.add(steady, {});
        writeInPieces(ctx, result, o.threads, out);
        out.finish();
    } else {
        std::cout << passTable(ctx, result, details);
    }
    return outputWritten();
}

void addPassOptions(CLI::App &passes, PassOptions &o) {
    passes.add_option("--from", o.from,
                      "Start as ISO-8601 UTC, 'now' or 'epoch' (default: now; the built-in "
                      "sets: their epoch)");
    passes.add_option("--days", o.days, "Length of the window in days (default 1)")
        ->check(numberIn(0, 366, true));
    passes
        .add_option("--min-el", o.minElevation,
                    "Keep passes whose maximum elevation reaches this, degrees (default 0)")
        ->check(numberIn(0, 90));
    auto *downlink =
        passes.add_option("--downlink", o.downlink, "Downlink in MHz: Doppler shifts per pass")
            ->check(numberIn(0, kHighestFrequencyMHz, true));
    auto *uplink =
        passes.add_option("--uplink", o.uplink, "Uplink in MHz: Doppler shifts per pass")
            ->check(numberIn(0, kHighestFrequencyMHz, true));
    auto *doppler = passes.add_flag(
        "--doppler", o.doppler,
        "Doppler shifts per pass; without --downlink/--uplink, of the satellite's transmitter "
        "from the transmitter list (see gstation transmitters)");
    passes
        .add_option("--transmitter", o.transmitter,
                    "With --doppler: this transmitter of the satellite (uuid or part of its "
                    "description)")
        ->needs(doppler)
        ->excludes(uplink)
        ->excludes(downlink);
    auto *horizon = passes
                        .add_option("--horizon", o.horizon,
                                    "Elevation of the horizon in degrees: AOS and LOS are taken "
                                    "there (default 0)")
                        ->check(numberIn(kLowestHorizon, kHighestHorizon));
    passes
        .add_option("--horizon-mask", o.horizonMask,
                    "File of azimuth/elevation pairs (degrees, one pair a line): the horizon by "
                    "azimuth, interpolated between them")
        ->excludes(horizon);
    auto *jsonFlag = passes.add_flag("--json", o.json, "Print JSON instead of a table");
    auto *csvFlag = passes.add_flag("--csv", o.csv, "Print CSV instead of a table");
    jsonFlag->excludes(csvFlag);
    passes.add_flag("--sorted", o.sorted,
                    "CSV and JSON: every pass in AOS order, printed when the search ends "
                    "(without it they are printed satellite by satellite while it runs)");
    auto *svg =
        passes.add_option("--svg", o.svg, "Draw passes on a polar sky chart into this SVG file");
    passes
        .add_option("--svg-passes", o.svgPasses,
                    "How many passes the chart shows, from the first (a count or 'all'; "
                    "default 1)")
        ->check(countOr(kMostChartPasses, "all"))
        ->needs(svg);
    passes.add_option("--threads", o.threads,
                      fmt::format("Search threads (default: one per processor; at most {}, and "
                                  "fewer when the system refuses more)",
                                  kMaxSearchThreads));
    auto *detail = passes
                       .add_option("--detail", o.detail,
                                   "Print pass N of the list (the # column) step by step")
                       ->check(countOr(kMostChartPasses));
    passes.add_option("--step", o.step, "Seconds between the steps of --detail (default 10)")
        ->check(numberIn(0, kLongestStep, true))
        ->needs(detail);
    detail->excludes(svg);
}

}  // namespace

Subcommand addPassesCommand(CLI::App &app) {
    auto o = std::make_shared<PassOptions>();
    CLI::App *passes = app.add_subcommand("passes", "Every pass over the station in a window");
    addCommonOptions(*passes, o->common);
    addZoneOptions(*passes, o->zone);
    addPassOptions(*passes, *o);
    return {passes, [o] { return runPasses(*o); }};
}

}  // namespace gstation
