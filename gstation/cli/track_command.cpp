// gstation track: follows one satellite through its passes with the rotator and the
// transceiver, in real time or (--simulate) on simulated devices in faster time.
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/device_choice.h"
#include "cli/frequency_choice.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "devices/station_devices.h"
#include "devices/stop_on_signals.h"
#include "reports/report.h"
#include "serve/background_dashboard.h"
#include "station/station_choice.h"
#include "tracking/simulation_plan.h"
#include "tracking/track_report.h"
#include "tracking/track_session.h"

namespace gstation {

namespace {

struct TrackOptions {
    CommonOptions common;
    std::optional<double> interval, minElevation, rotatorStep, dopplerStep, downlink, uplink;
    std::optional<double> speed, tone, pointingTolerance, slewRate;
    int passes = 1;
    std::string until, rotator, rig, mode, log, transmitter;
    std::string transponder, follow, coupling, doppler;
    std::vector<std::string> simulateTurns;  // --simulate-turn SECONDS:HZ
    bool allowOutside = false;
    std::optional<std::string> simulateText;  // --simulate: "" or "both", "rotator", "rig"
    std::optional<std::string> serve;  // --serve: the dashboard's address ("" for the default)
};

// Everything the command works with, resolved from the options over the station file.
struct TrackPlan {
    Catalogue catalogue;
    ElementSet satellite;
    Station station;
    TrackSettings settings;
    std::optional<RotatorConfig> rotator;
    std::optional<RigConfig> rig;
    SimulatedDevices simulate;
    std::optional<Pass> simulatedPass;  // --simulate: the pass the simulation starts before
    std::string frequencyNote;          // where the frequencies came from, when not given
    std::string linearNote;             // the transponder and the offsets in use
    std::vector<std::pair<UnixTime, double>> turns;  // --simulate-turn: when, by how much
};

// --elements, else the station file's element files, else the built-in sets; every set (the
// satellite is chosen later), loaded and its errors printed as by every subcommand.
Catalogue loadElements(const TrackOptions &o, StationSources &sources) {
    CommonOptions all = o.common;
    all.satellites.clear();
    all.elements = sources.elementFiles(o.common.elements);
    return loadSelected(all);
}

TrackSettings settingsFor(const TrackOptions &o, const TrackFileSettings &f) {
    TrackSettings s;
    s.interval = firstGiven(o.interval, f.interval, s.interval);
    s.minElevation = firstGiven(o.minElevation, f.minElevation, s.minElevation);
    s.rotatorStep = firstGiven(o.rotatorStep, f.rotatorStep, s.rotatorStep);
    s.dopplerStep = firstGiven(o.dopplerStep, f.dopplerStep, s.dopplerStep);
    if (!(s.interval >= 0.1 && s.interval <= 3600))
        throw UsageError("--interval must lie between 0.1 and 3600 s");
    if (!(s.minElevation >= 0 && s.minElevation <= 90))
        throw UsageError("--min-el must lie between 0 and 90");
    if (!(s.rotatorStep >= 0 && s.rotatorStep <= 90))
        throw UsageError("--rotator-step must lie between 0 and 90 degrees");
    if (!(s.dopplerStep >= 0 && s.dopplerStep <= 1e6))
        throw UsageError("--doppler-step must lie between 0 and 1000000 Hz");
    auto hz = [](std::optional<double> mhz, const char *what) -> std::optional<double> {
        if (!mhz) return std::nullopt;
        if (!(*mhz > 0 && *mhz < 1e6))
            throw UsageError(fmt::format("{} must be above 0 MHz", what));
        return *mhz * 1e6;
    };
    s.downlink = hz(o.downlink ? o.downlink : f.downlinkMHz, "--downlink");
    s.uplink = hz(o.uplink ? o.uplink : f.uplinkMHz, "--uplink");
    s.mode = f.mode;
    if (!o.mode.empty()) {
        s.mode = parseMode(o.mode);
        if (!s.mode)
            throw UsageError(
                fmt::format("--mode '{}' is not one of USB, LSB, CW, FM, WFM, AM", o.mode));
    }
    s.pointingTolerance = o.pointingTolerance.value_or(s.pointingTolerance);
    s.slewRate = o.slewRate.value_or(f.slewRate.value_or(s.slewRate));
    if (!(s.pointingTolerance > 0 && s.pointingTolerance <= 180))
        throw UsageError("--pointing-tolerance must lie above 0 and at most 180 degrees");
    if (!(s.slewRate > 0 && s.slewRate <= 1000))
        throw UsageError("--slew-rate must lie above 0 and at most 1000 deg/s");
    if (o.tone && !(*o.tone >= 60 && *o.tone <= 260))
        throw UsageError("--tone must lie between 60 and 260 Hz (a CTCSS tone such as 67.0)");
    s.tone = o.tone ? o.tone : f.toneHz;
    s.parkAtEnd = f.parkAtEnd.value_or(false);
    if (o.passes < 1) throw UsageError("--passes must be at least 1");
    s.passes = o.passes;
    if (!o.until.empty()) {
        std::string why;
        s.until = parseIsoTime(o.until, why);
        if (!s.until) throw UsageError(fmt::format("--until '{}': {}", o.until, why));
    }
    return s;
}

// --simulate's text: both devices, or the one named.
SimulatedDevices simulatedDevices(const std::optional<std::string> &text) {
    if (!text) return {};
    if (text->empty() || *text == "both") return {true, true};
    if (*text == "rotator") return {true, false};
    if (*text == "rig") return {false, true};
    throw UsageError(fmt::format("--simulate {}: expected rotator, rig or nothing (both)", *text));
}

// A device simulated takes the station file's kind where that can be simulated, else the
// simulation's own; an option naming the device as well is an error, since the device it
// names would never be used.
void simulateDevices(const TrackOptions &o, TrackPlan &p) {
    const SimulatedDevices &sim = p.simulate;
    const auto conflict = [&](const char *option, const char *device, const char *other) {
        if (sim.rotator && sim.rig) {
            return UsageError(fmt::format(
                "{} names a real {}, but --simulate simulates both devices: give --simulate {} "
                "to use the real {} with a simulated {}",
                option, device, other, device, other));
        }
        return UsageError(
            fmt::format("{} names a real {}, but --simulate {} simulates it: leave one of them out",
                        option, device, device));
    };
    if (sim.rotator && !o.rotator.empty()) throw conflict("--rotator", "rotator", "rig");
    if (sim.rig && !o.rig.empty()) throw conflict("--rig", "rig", "rotator");
    // A device behind a Hamlib daemon has no simulation: the simulation's own stands in.
    if (sim.rotator) {
        const bool daemon = p.rotator && p.rotator->kind == RotatorKind::Rotctld;
        p.rotator = simulatedRotator(daemon ? std::nullopt : p.rotator);
    }
    if (sim.rig) p.rig = simulatedRig(p.rig && p.rig->rigctld ? std::nullopt : p.rig);
}

void resolveDevices(const TrackOptions &o, StationSources &sources, TrackPlan &p) {
    p.rotator = deviceUsage([&] { return sources.rotator(o.rotator); });
    p.rig = deviceUsage([&] { return sources.rig(o.rig); });
    if (p.simulate.any()) simulateDevices(o, p);
}

// No frequency given: the transmitter list's for the satellite; --simulate without one
// takes the simulation's own, to show the Doppler correction.
void chooseFrequencies(const TrackOptions &o, const StationFile *file, TrackPlan &p) {
    if (p.settings.downlink || p.settings.uplink || p.settings.transponder) return;
    if (auto choice = frequenciesFromList(p.satellite, o.transmitter, file)) {
        p.settings.downlink = choice->downlinkHz;
        p.settings.uplink = choice->uplinkHz;
        if (!p.settings.mode) p.settings.mode = choice->mode;
        p.frequencyNote = choice->said;
        p.settings.transponder = choice->transponder;
    } else if (p.simulate.any()) {
        simulatedFrequencies(p.settings);
        p.frequencyNote = fmt::format(
            "No transmitter of {} is known; the simulation's own frequencies: downlink {:g} "
            "MHz, uplink {:g} MHz",
            printable(p.satellite.label()), kSimulationDownlinkHz / 1e6, kSimulationUplinkHz / 1e6);
    }
}

// --transponder: the passbands given in MHz; the VFOs take the mode at their middles.
void givenTransponder(const TrackOptions &o, TrackPlan &p) {
    std::string why;
    p.settings.transponder = parseTransponder(o.transponder, why);
    if (!p.settings.transponder) throw UsageError(why);
}

// The names a [[calibration]] entry's rig may give the transceiver in use.
bool rigNamed(const std::optional<RigConfig> &rig, const std::string &name) {
    if (!rig) return false;
    if (rig->rigctld) return name == "rigctld" || name == describeAddress(*rig->rigctld);
    return name == (rig->family == kFramedFamily ? "framed" : "ascii") ||
           name ==
               (rig->devicePath.empty() ? fmt::format("COM{}", rig->comNumber) : rig->devicePath);
}

// The station file's offsets for the satellite: the entry of the rig in use before one for
// every rig. Empty when none applies.
std::string applyCalibration(const StationFile *file, TrackPlan &p) {
    if (!file) return "";
    const CalibrationEntry *chosen = nullptr;
    for (const CalibrationEntry &c : file->calibration) {
        bool ours = false;
        try {
            ours = !selectSatellites({p.satellite}, {c.satellite}).empty();
        } catch (const std::runtime_error &) {
            // Another satellite's entry.
        }
        if (!ours || (c.rig && !rigNamed(p.rig, *c.rig))) continue;
        if (!chosen || (c.rig && !chosen->rig)) chosen = &c;
    }
    if (!chosen) return "";
    p.settings.linear.downlinkOffset = chosen->downlinkHz;
    p.settings.linear.uplinkOffset = chosen->uplinkHz;
    return fmt::format(" (the station file's [[calibration]] for {}{})",
                       printable(chosen->satellite),
                       chosen->rig ? ", rig " + printable(*chosen->rig) : "");
}

// The linear transponder's options, and the line that says what is in use.
void chooseLinear(const TrackOptions &o, const StationFile *file, TrackPlan &p) {
    TrackSettings &s = p.settings;
    if (!o.doppler.empty() && o.doppler != "both" && o.doppler != "uplink-only")
        throw UsageError(fmt::format("--doppler {}: expected both or uplink-only", o.doppler));
    if (!s.transponder) {
        if (!o.follow.empty() || !o.coupling.empty() || o.allowOutside)
            throw UsageError(
                "--follow, --coupling and --allow-outside need a linear transponder "
                "(--transponder, or --transmitter naming one)");
        s.dopplerUplinkOnly = o.doppler == "uplink-only";
        return;
    }
    if (o.doppler == "uplink-only")
        throw UsageError("--doppler uplink-only is for FM and beacons, not a linear transponder");
    if (!o.follow.empty() && o.follow != "downlink" && o.follow != "uplink")
        throw UsageError(fmt::format("--follow {}: expected downlink or uplink", o.follow));
    if (!o.coupling.empty() && o.coupling != "program" && o.coupling != "radio")
        throw UsageError(fmt::format("--coupling {}: expected program or radio", o.coupling));
    s.linear.knob = o.follow == "uplink" ? Knob::Uplink : Knob::Downlink;
    s.linear.coupling = o.coupling == "radio" ? Coupling::Radio : Coupling::Program;
    s.linear.allowOutside = o.allowOutside;
    s.downlink = s.transponder->middle();
    s.uplink = s.transponder->uplinkFor(s.transponder->middle());
    const std::string from = applyCalibration(file, p);
    const Transponder &t = *s.transponder;
    p.linearNote = fmt::format(
        "Linear transponder: downlink {:.4f}-{:.4f} MHz, uplink {:.4f}-{:.4f} MHz, {}; the "
        "operator's knob the {} VFO, the other end kept on the point by {}; the point starts at "
        "{:.5f} MHz\nCalibration offsets: downlink {:+.0f} Hz, uplink {:+.0f} Hz{}",
        t.downlinkLow / 1e6, t.downlinkHigh / 1e6, t.uplinkLow / 1e6, t.uplinkHigh / 1e6,
        t.inverting ? "inverting" : "non-inverting", o.follow == "uplink" ? "uplink" : "downlink",
        s.linear.coupling == Coupling::Radio ? "the radio (its VFO never written)" : "the program",
        t.middle() / 1e6, s.linear.downlinkOffset, s.linear.uplinkOffset,
        from.empty() ? " (none in the station file)" : from);
}

// --simulate-turn SECONDS:HZ: the simulated operator turns the knob's dial SECONDS after the
// simulated pass's TCA (negative: before it) by HZ.
void planTurns(const TrackOptions &o, TrackPlan &p) {
    if (o.simulateTurns.empty()) return;
    if (!p.simulate.rig || !p.settings.transponder)
        throw UsageError("--simulate-turn needs --simulate with a simulated rig and a transponder");
    for (const std::string &text : o.simulateTurns) {
        double at = 0, hz = 0;
        char colon = 0, extra = 0;
        if (std::sscanf(text.c_str(), "%lf%c%lf%c", &at, &colon, &hz, &extra) != 3 ||
            colon != ':' || !std::isfinite(at) || !std::isfinite(hz) || std::abs(hz) > 1e6) {
            throw UsageError(fmt::format("--simulate-turn {}: expected SECONDS:HZ", text));
        }
        p.turns.emplace_back(p.simulatedPass->tca + at, hz);
    }
}

void simulateTurns(const TrackPlan &p, StationDevices &devices) {
    if (p.turns.empty() || !devices.simulation()) return;
    const Vfo knob = p.settings.linear.knob == Knob::Uplink ? Vfo::Uplink : Vfo::Downlink;
    for (const auto &[at, hz] : p.turns)
        devices.simulation()->turnDial(at, knob, hz);
}

UnixTime newestEpoch(const std::vector<ElementSet> &sets) {
    UnixTime newest = epochTime(sets.front());
    for (const ElementSet &s : sets)
        newest = std::max(newest, epochTime(s));
    return std::floor(newest);
}

// --simulate of a satellite that never sets (geostationary): from shortly after `from` to
// --until, else for ten minutes (the speed's measure; the tracking goes on to Ctrl-C).
std::optional<Pass> steadyPass(const ElementSet &set, const Station &station, UnixTime from,
                               const TrackSettings &settings) {
    constexpr double kSteadySimulation = 600.0;
    PassResult found = findSatellitePasses(set, 0, station, from, from + 86400.0);
    if (found.steady.empty() || !found.steady.front().alwaysUp) return std::nullopt;
    if (found.steady.front().minElevation < settings.minElevation) return std::nullopt;
    Pass p;
    p.aos = p.tca = from + kSimulationLead;
    p.los = settings.until.value_or(p.aos + kSteadySimulation);
    p.maxElevation = found.steady.front().maxElevation;
    return p;
}

// --simulate without --sat: the highest pass of the next day among all the sets.
void chooseSimulatedPass(TrackPlan &p, const std::vector<std::string> &selectors) {
    UnixTime from = p.catalogue.builtin ? newestEpoch(p.catalogue.sets) : currentTime();
    std::vector<ElementSet> sets = selectForCommandLine(p.catalogue.sets, selectors);
    std::optional<Pass> best =
        simulatedPass(sets, p.station, from, p.settings.minElevation, !selectors.empty());
    if (!best && sets.size() == 1) best = steadyPass(sets.front(), p.station, from, p.settings);
    if (!best) throw std::runtime_error(fmt::format("no pass in the day from {}", formatUtc(from)));
    p.satellite = sets[best->satellite];
    p.simulatedPass = best;
}

ElementSet chooseSatellite(const Catalogue &cat, const std::vector<std::string> &selectors) {
    if (selectors.empty())
        throw UsageError("--sat is required (or satellite in the station file's [track])");
    std::vector<ElementSet> sets = selectForCommandLine(cat.sets, selectors);
    if (sets.size() > 1) {
        std::string names;
        for (std::size_t i = 0; i < sets.size() && i < 5; ++i)
            names += (i ? ", " : "") + printable(sets[i].label());
        throw UsageError(fmt::format("track follows one satellite; '{}' matches {} ({}{})",
                                     printable(selectors.front()), sets.size(), names,
                                     sets.size() > 5 ? ", ..." : ""));
    }
    return sets.front();
}

TrackPlan planFor(const TrackOptions &o) {
    if (o.serve) asUsage([&] { return dashboardListenAddress("--serve", *o.serve); });
    StationSources &sources = o.common.sources();
    const StationFile *file = sources.file();
    TrackPlan p;
    p.catalogue = loadElements(o, sources);
    bool stationGiven = !o.common.stations.empty() || !o.common.stationsFile.empty();
    p.station = sources.station(
        stationGiven ? std::optional(singleStation(o.common)) : std::nullopt, kDefaultStation);
    p.settings = settingsFor(o, file ? file->track : TrackFileSettings{});
    std::vector<std::string> selectors = o.common.satellites;
    if (selectors.empty() && file && file->track.satellite) selectors = {*file->track.satellite};
    if (selectors.size() > 1) throw UsageError("track follows one satellite: give one --sat");
    p.simulate = simulatedDevices(o.simulateText);
    resolveDevices(o, sources, p);
    if (p.simulate.any()) {
        chooseSimulatedPass(p, selectors);
        bool intervalGiven = o.interval || (file && file->track.interval);
        if (!intervalGiven) p.settings.interval = simulationInterval(*p.simulatedPass);
    } else {
        p.satellite = chooseSatellite(p.catalogue, selectors);
    }
    if (!o.transponder.empty()) givenTransponder(o, p);
    chooseFrequencies(o, file, p);
    chooseLinear(o, file, p);
    planTurns(o, p);
    return p;
}

std::unique_ptr<Clock> clockFor(const TrackOptions &o, TrackPlan &p) {
    if (!p.simulate.any()) return std::make_unique<SystemClock>();
    const Pass &pass = *p.simulatedPass;
    double speed = o.speed.value_or(simulationSpeed(pass));
    if (!(speed > 0 && speed <= 1e5))
        throw UsageError("--speed must lie above 0 and at most 100000");
    std::unique_ptr<SimulatedClock> clock = simulationClock(pass, speed, true);
    std::cout << fmt::format(
        "Simulating {} from {}, {:.0f} times faster than real time, a step every {:g} s\n",
        printable(p.satellite.label()), formatUtc(pass.aos - kSimulationLead), speed,
        p.settings.interval);
    return clock;
}

// --serve: the dashboard beside the loop, its present the loop's clock.
std::unique_ptr<BackgroundDashboard> dashboardFor(const TrackOptions &o, const TrackPlan &p,
                                                  const Clock &clock) {
    const bool simulate = p.simulate.any();
    if (!o.serve) return nullptr;
    const auto *simulated = dynamic_cast<const SimulatedClock *>(&clock);
    auto dashboard = std::make_unique<BackgroundDashboard>(
        *o.serve,
        DashboardSource{p.catalogue.sets, p.station, p.catalogue.source,
                        [&clock] { return clock.now(); }, simulated ? simulated->speed() : 1.0,
                        simulate, p.catalogue.fetched},
        p.satellite.catalogNumber, simulate);
    if (!dashboard->loopback())
        std::cerr << "gstation: warning: "
                  << exposureWarning(dashboardListenAddress("--serve", *o.serve)) << "\n";
    std::cout << "Dashboard at " << dashboard->url() << "\n";
    return dashboard;
}

// Columns of the terminal on standard output; 0 when unknown.
std::size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::atomic<bool> gResized{true};
extern "C" void onResize(int) {
    gResized.store(true);
}

// The width, asked again after SIGWINCH: the next redraw lays the status out for it.
std::function<std::size_t()> widthAfterResizes() {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    return [width = std::size_t{0}]() mutable {
        if (gResized.exchange(false)) width = terminalWidth();
        return width;
    };
}

int runTrack(const TrackOptions &o) {
    TrackPlan p = planFor(o);
    if (p.simulate.rotator && p.rotator && p.rotator->kind == RotatorKind::Rotor)
        relaunchForSimulatedRotor();
    UnixTime start = p.simulate.any() ? p.simulatedPass->aos : currentTime();
    warnFarFromEpoch({p.satellite}, start, start);
    if (!p.frequencyNote.empty()) std::cout << p.frequencyNote << "\n";
    if (!p.linearNote.empty()) std::cout << p.linearNote << "\n";
    std::unique_ptr<Clock> clock = clockFor(o, p);
    StationDevices devices(*clock, p.rotator, p.rig, p.simulate);
    simulateTurns(p, devices);

    std::unique_ptr<BackgroundDashboard> dashboard = dashboardFor(o, p, *clock);
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    StatusPrinter printer(std::cout, terminal, terminalWidth());
    if (terminal) printer.setWidthSource(widthAfterResizes());
    std::unique_ptr<JsonStepLog> log;
    if (!o.log.empty()) log = std::make_unique<JsonStepLog>(o.log);
    std::cout << fmt::format("Tracking {} from {}\n", printable(p.satellite.label()),
                             describeStation(p.station));
    TrackSummary summary;
    {
        // A closed output (`track | head -1`) stops as SIGTERM does: the devices stopped.
        StopOnSignals stop(SignalTargets{clock.get(), devices.rotator(), {}, false, true});
        if (!stop.installed()) warnSignals(stop);
        summary =
            trackSatellite(p.satellite, p.station, p.settings, *clock, devices,
                           {dashboard ? &dashboard->observer() : nullptr, &printer, log.get()},
                           StopOnSignals::requested());
    }
    outputWritten();
    if (summary.noPass) throw std::runtime_error(summary.endReason);
    return 0;
}

}  // namespace

Subcommand addTrackCommand(CLI::App &app) {
    auto o = std::make_shared<TrackOptions>();
    CLI::App *cmd = app.add_subcommand(
        "track", "Follow a satellite through its passes with the rotator and the transceiver");
    addCommonOptions(*cmd, o->common);
    cmd->add_option("--interval", o->interval,
                    "Seconds between the steps (default 1; with --simulate, a pass in about 60 "
                    "steps)");
    cmd->add_option("--min-el,--min-elevation", o->minElevation,
                    "Track while the satellite is above this elevation, degrees (default 0); a "
                    "pass above it for less than a step interval is skipped");
    cmd->add_option("--pointing-tolerance", o->pointingTolerance,
                    "A pointing fault when the antenna stays further than this from the "
                    "command, degrees (default 5)");
    cmd->add_option("--slew-rate", o->slewRate,
                    "The rotator's speed (slower axis), deg/s, for the pointing supervision "
                    "(default 2)");
    cmd->add_option("--passes", o->passes, "End after this many passes (default 1)");
    cmd->add_option("--until", o->until, "End at this time (ISO-8601 UTC)");
    cmd->add_option("--rotator", o->rotator,
                    "Rotator: ad[:ITEMS], fodtrack:BASE, if100:BASE, rotor[:DEVICE] or "
                    "rotctld[:HOST:PORT] (see docs/hamlib.md and the README)");
    cmd->add_option("--rotator-step", o->rotatorStep,
                    "Move the rotator only when the target moved more than this, degrees "
                    "(default 1)");
    cmd->add_option("--rig", o->rig,
                    "Transceiver: PORT,family=framed|ascii[,ITEMS] or "
                    "rigctld[:HOST:PORT][,doppler=split|vfo|main-sub|simplex] (see README)");
    auto *downlink =
        cmd->add_option("--downlink", o->downlink, "Downlink frequency at the satellite, MHz");
    auto *uplink = cmd->add_option("--uplink", o->uplink, "Uplink frequency at the satellite, MHz");
    cmd->add_option("--transmitter", o->transmitter,
                    "Take the frequencies of this transmitter of the satellite (its uuid or part "
                    "of its description; see gstation transmitters). Without frequencies or "
                    "this, the first alive transceiver or transponder, else a beacon")
        ->excludes(downlink)
        ->excludes(uplink);
    cmd->add_option("--transponder", o->transponder,
                    "A linear transponder: DOWN_LOW-DOWN_HIGH,UP_LOW-UP_HIGH[,inverting] in MHz "
                    "(see docs/manual/track.md); the operator tunes it, the program follows")
        ->excludes(downlink)
        ->excludes(uplink)
        ->excludes("--transmitter");
    cmd->add_option("--follow", o->follow,
                    "Linear transponder: the VFO the operator turns, downlink (default) or uplink");
    cmd->add_option("--coupling", o->coupling,
                    "Linear transponder: who moves the other VFO with the knob, program "
                    "(default) or radio (its satellite mode: the program never writes that VFO)");
    cmd->add_flag("--allow-outside", o->allowOutside,
                  "Linear transponder: let the point leave the passband (a warning still)");
    cmd->add_option("--simulate-turn", o->simulateTurns,
                    "With --simulate and a transponder: a simulated operator turns the knob by "
                    "HZ, SECONDS after TCA (SECONDS:HZ; may be given again)");
    cmd->add_option("--doppler", o->doppler,
                    "both (default) or uplink-only: the downlink kept at its frequency, only the "
                    "uplink corrected (an FM radio that cannot tune finely)");
    cmd->add_option("--mode", o->mode, "Mode set at AOS: USB, LSB, CW, FM, WFM or AM");
    cmd->add_option("--tone", o->tone,
                    "CTCSS tone set at AOS on the uplink VFO, Hz (67.0 for SO-50)");
    cmd->add_option("--doppler-step", o->dopplerStep,
                    "Send a frequency only when it moved more than this, Hz (default 10)");
    cmd->add_option("--log", o->log, "Write one JSON object per step to this file");
    cmd->add_option("--simulate", o->simulateText,
                    "Simulated rotator and transceiver (or only the rotator or the rig named), "
                    "from shortly before the next pass (without --sat: the highest pass of the "
                    "next day)")
        ->expected(0, 1);
    cmd->add_option("--speed", o->speed,
                    "With --simulate: how many times faster than real time (default: one pass "
                    "in about 20 s)");
    cmd->add_option("--serve", o->serve,
                    fmt::format("Show the tracking on the dashboard in the browser, at HOST:PORT "
                                "(default {}; see gstation serve)",
                                kDefaultListen))
        ->expected(0, 1);
    return {cmd, [o] { return runTrack(*o); }};
}

}  // namespace gstation
