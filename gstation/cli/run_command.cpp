// gstation run: the unattended station. Plans the schedule, tracks each planned pass in turn
// on the configured devices, parks between passes, replans on SIGHUP (the station file read
// again) and after each refresh of the element cache, keeps a line per pass in the state
// file, and tells systemd how it is.
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>

#include "cli/device_choice.h"
#include "cli/frequency_choice.h"
#include "cli/schedule_choice.h"
#include "cli/subcommands.h"
#include "devices/station_devices.h"
#include "devices/stop_on_signals.h"
#include "elements/utc_time.h"
#include "schedule/pass_record.h"
#include "schedule/schedule_output.h"
#include "schedule/service_log.h"
#include "serve/background_dashboard.h"
#include "tracking/simulation_plan.h"
#include "tracking/track_session.h"

namespace gstation {

namespace {

constexpr double kParkLead = 120.0;  // s before AOS the antenna goes to the pass's start
constexpr double kDefaultSimulationSpeed = 60.0;
constexpr double kIdleReplan = 3600.0;  // s: with nothing planned, look again this often
constexpr double kWaitSlice = 10.0;     // wall s between looks at timers and the watchdog at most

struct RunOptions {
    ScheduleOptions schedule;
    std::string rotator, rig, state, until;
    bool simulate = false;
    std::optional<double> speed, parkAfter, runHours;
    std::optional<std::string> serve;  // --serve: the dashboard's address ("" the default)
};

// The plan the dashboard shows: set by the loop, read by the server's threads.
class SharedPlan {
  public:
    void set(nlohmann::json plan) {
        std::lock_guard lock(mutex_);
        text_ = plan.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_ = R"({"planned":[],"left_out":[]})";
};

std::atomic<bool> gReplan{false};
Clock *gClock = nullptr;

extern "C" void onHangUp(int) {
    gReplan.store(true);
    if (gClock) gClock->interrupt();
}

// What the service knows of its setup; built again on SIGHUP.
struct Service {
    ScheduleSetup setup;
    TrackSettings track;
    double parkAfter = kDefaultParkAfter;
    std::optional<double> refreshHours;
    // Each wish's frequencies (none: none known), looked up once: the transmitter list takes
    // a while to read, and a simulated clock does not wait.
    std::vector<std::optional<FrequencyChoice>> frequencies;
};

Service loadService(const RunOptions &o, const std::optional<RotatorConfig> &rotator) {
    StationSources sources(o.schedule.common.config);
    Service s;
    s.setup = scheduleSetup(o.schedule, sources, rotator);
    const StationFile *file = sources.file();
    const TrackFileSettings f = file ? file->track : TrackFileSettings{};
    s.track.interval = f.interval.value_or(s.track.interval);
    s.track.minElevation = f.minElevation.value_or(s.track.minElevation);
    s.track.rotatorStep = f.rotatorStep.value_or(s.track.rotatorStep);
    s.track.dopplerStep = f.dopplerStep.value_or(s.track.dopplerStep);
    s.track.mode = f.mode;
    s.parkAfter = o.parkAfter.value_or(s.setup.run.parkAfter.value_or(kDefaultParkAfter));
    s.refreshHours = s.setup.run.refreshHours;
    for (const ScheduleEntry &wish : s.setup.request.wishes) {
        std::optional<FrequencyChoice> choice;
        if (!wish.downlinkMHz && !wish.uplinkMHz) {
            ElementSet set =
                selectSatellites(s.setup.catalogue.sets, {wish.satellite}, true).front();
            choice = frequenciesFromList(set, wish.transmitter.value_or(""), file);
        }
        s.frequencies.push_back(choice);
    }
    return s;
}

// The settings of one planned pass: its wish's frequencies, else the transmitter list's.
TrackSettings passSettings(const Service &svc, const Schedule &s, const PlannedPass &p,
                           bool simulate) {
    const CandidatePass &c = s.candidates[p.candidate];
    const ScheduleEntry &wish = s.wishes[c.wish];
    TrackSettings t = svc.track;
    t.passes = 1;
    t.until = p.end;
    t.parkLead = kParkLead;
    t.searchDays = (p.end - c.pass.aos) / 86400.0 + 0.01;
    if (wish.downlinkMHz) t.downlink = *wish.downlinkMHz * 1e6;
    if (wish.uplinkMHz) t.uplink = *wish.uplinkMHz * 1e6;
    if (!t.downlink && !t.uplink) {
        if (const auto &choice = svc.frequencies[c.wish]) {
            t.downlink = choice->downlinkHz;
            t.uplink = choice->uplinkHz;
            if (!t.mode) t.mode = choice->mode;
        } else if (simulate) {
            simulatedFrequencies(t);
        }
    }
    return t;
}

nlohmann::json passRecord(const Schedule &s, const PlannedPass &p, const TrackSummary &summary,
                          bool parkedBefore, bool stopped) {
    const CandidatePass &c = s.candidates[p.candidate];
    nlohmann::json j{{"satellite", c.satellite},
                     {"catalog", s.sets[c.wish].catalogNumber},
                     {"priority", c.priority},
                     {"aos", formatIso(c.pass.aos)},
                     {"los", formatIso(c.pass.los)},
                     {"max_elevation_deg", c.pass.maxElevation},
                     {"planned_start", formatIso(p.start)},
                     {"planned_end", formatIso(p.end)},
                     {"planned_start_unix_time", p.start},
                     {"planned_end_unix_time", p.end},
                     {"partial", p.partial},
                     {"parked_before", parkedBefore}};
    const PassReport *r = summary.passes.empty() ? nullptr : &summary.passes.front();
    nlohmann::json errors = nlohmann::json::object();
    int errorCount = 0;
    if (r) {
        for (const auto &[text, count] : r->errors) {
            errors[text] = count;
            errorCount += count;
        }
    }
    std::string status = stopped             ? "interrupted"
                         : !r || !r->tracked ? "missed"
                         : errorCount > 0    ? "failed"
                                             : "tracked";
    j["status"] = status;
    j["tracked"] = r && r->tracked;
    j["rotator_commands"] = r ? r->rotatorCommands : 0;
    j["transceiver_commands"] = r ? r->transceiverCommands : 0;
    j["largest_pointing_error_deg"] =
        r && r->largestPointingError ? nlohmann::json(*r->largestPointingError) : nullptr;
    j["device_errors"] = errors;
    j["end_reason"] = summary.endReason;
    return j;
}

// Each step of a pass: the watchdog fed, the device errors logged (the first of each kind).
class ServiceObserver final : public TrackObserver {
  public:
    explicit ServiceObserver(ServiceLog &log) : log_(log) {}
    void onStep(const TrackStatus &status) override {
        feedWatchdog();
        for (const std::string &e : status.errors) {
            if (logged_.insert(e).second) log_.line(LogPriority::Warning, e);
        }
    }
    void onPassPlanned(const PassReport &pass, int) override {
        log_.line(LogPriority::Info, fmt::format("rotator plan: {}", pass.plan.explanation));
    }
    static void feedWatchdog() {
        static auto last = std::chrono::steady_clock::now();
        double every = watchdogInterval();
        if (every <= 0) return;
        auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - last).count() < every) return;
        last = now;
        notifyService("WATCHDOG=1");
    }

  private:
    ServiceLog &log_;
    std::set<std::string> logged_;
};

class RunLoop {
  public:
    RunLoop(const RunOptions &o, Clock &clock, StationDevices &devices, ServiceLog &log,
            PassRecordFile &records, Service svc, std::optional<RotatorConfig> rotator)
        : o_(o),
          clock_(clock),
          devices_(devices),
          log_(log),
          records_(records),
          svc_(std::move(svc)),
          rotator_(std::move(rotator)),
          observer_(log) {}

    // --serve: the plan published there, the dashboard's observer on every pass.
    void showOn(SharedPlan *plan, TrackObserver *dashboard) {
        shared_ = plan;
        dashboard_ = dashboard;
    }

    void run();

  private:
    Schedule plan();
    bool waitUntil(UnixTime t);  // false when a signal or a timer asks for a replan or stop
    void parkIfIdle(UnixTime nextStart);
    void trackPlanned(const Schedule &s, const PlannedPass &p);
    void recordMissed(const Schedule &s, const PlannedPass &p);
    bool ended() const {
        return StopOnSignals::requested().load() || (endAt_ && clock_.now() >= *endAt_);
    }

    const RunOptions &o_;
    Clock &clock_;
    StationDevices &devices_;
    ServiceLog &log_;
    PassRecordFile &records_;
    Service svc_;
    std::optional<RotatorConfig> rotator_;
    ServiceObserver observer_;
    std::optional<UnixTime> endAt_;
    std::optional<UnixTime> nextRefresh_;
    bool parked_ = false;
    SharedPlan *shared_ = nullptr;
    TrackObserver *dashboard_ = nullptr;
};

Schedule RunLoop::plan() {
    ScheduleRequest request = svc_.setup.request;
    request.from = clock_.now();
    if (rotator_ && devices_.rotator() && devices_.rotator()->canReadBack())
        request.planner.startPointing = devices_.rotator()->readBack();
    Schedule s = makeSchedule(request, svc_.setup.catalogue.sets, svc_.setup.station);
    log_.line(LogPriority::Notice,
              fmt::format("plan from {}: {} passes, {} left out", formatUtc(s.from),
                          s.plan.planned.size(), s.leftOut.size()));
    for (const ScheduleLeftOut &l : s.leftOut) {
        if (l.pass)
            log_.line(LogPriority::Info, fmt::format("left out: {} at {}: {}", l.satellite,
                                                     formatUtc(l.pass->aos), l.reason));
    }
    notifyService(fmt::format("STATUS={} passes planned", s.plan.planned.size()));
    if (shared_) shared_->set(scheduleJson(s));
    return s;
}

bool RunLoop::waitUntil(UnixTime t) {
    while (clock_.now() < t) {
        if (ended() || gReplan.load()) return false;
        if (nextRefresh_ && clock_.now() >= *nextRefresh_) return false;
        ServiceObserver::feedWatchdog();
        // A slice of wall time short enough for the watchdog, in the clock's seconds.
        double wall =
            watchdogInterval() > 0 ? std::min(kWaitSlice, watchdogInterval()) : kWaitSlice;
        double speed = o_.simulate ? o_.speed.value_or(kDefaultSimulationSpeed) : 1.0;
        UnixTime until = std::min(t, clock_.now() + wall * speed);
        if (endAt_) until = std::min(until, *endAt_);
        clock_.sleepUntil(until);
        if (!StopOnSignals::requested().load()) clock_.clearInterrupt();
    }
    return !ended();
}

void RunLoop::parkIfIdle(UnixTime nextStart) {
    RotatorDevice *rotator = devices_.rotator();
    if (!rotator || parked_ || nextStart - clock_.now() <= svc_.parkAfter) return;
    DeviceResult r = rotator->park();
    parked_ = r.ok();
    log_.line(r.ok() ? LogPriority::Info : LogPriority::Warning,
              r.ok() ? fmt::format("parked until {}", formatUtc(nextStart - kParkLead))
                     : fmt::format("rotator: parking failed: {}", r.message));
}

void RunLoop::trackPlanned(const Schedule &s, const PlannedPass &p) {
    const CandidatePass &c = s.candidates[p.candidate];
    TrackSettings settings = passSettings(svc_, s, p, o_.simulate);
    log_.line(LogPriority::Notice,
              fmt::format("tracking {} from {} to {}{}", c.satellite, formatUtc(p.start),
                          formatClock(p.end), p.partial ? " (" + p.note + ")" : ""));
    bool parkedBefore = parked_;
    parked_ = false;
    TrackSummary summary =
        trackSatellite(s.sets[c.wish], svc_.setup.station, settings, clock_, devices_,
                       {&observer_, dashboard_}, StopOnSignals::requested());
    bool stopped = StopOnSignals::requested().load();
    nlohmann::json record = passRecord(s, p, summary, parkedBefore, stopped);
    std::string why;
    if (!records_.append(record, why)) log_.line(LogPriority::Error, why);
    log_.line(record["status"] == "tracked" ? LogPriority::Notice : LogPriority::Warning,
              fmt::format("{}: {} ({})", c.satellite, record["status"].get<std::string>(),
                          summary.endReason));
}

void RunLoop::recordMissed(const Schedule &s, const PlannedPass &p) {
    TrackSummary none;
    none.endReason = fmt::format("over at {} before the antenna was free", formatUtc(p.end));
    nlohmann::json record = passRecord(s, p, none, false, false);
    std::string why;
    if (!records_.append(record, why)) log_.line(LogPriority::Error, why);
    log_.line(LogPriority::Warning,
              fmt::format("{}: missed ({})", s.candidates[p.candidate].satellite, none.endReason));
}

void RunLoop::run() {
    if (o_.runHours) endAt_ = clock_.now() + *o_.runHours * 3600.0;
    if (!o_.until.empty()) {
        std::string why;
        std::optional<UnixTime> until = parseIsoTime(o_.until, why);
        if (!until) throw UsageError(fmt::format("--until '{}': {}", o_.until, why));
        endAt_ = endAt_ ? std::min(*endAt_, *until) : *until;
    }
    if (svc_.refreshHours && !o_.simulate) nextRefresh_ = clock_.now() + *svc_.refreshHours * 3600;
    while (!ended()) {
        if (gReplan.exchange(false)) {
            log_.line(LogPriority::Notice, "SIGHUP: reading the station file again");
            try {
                svc_ = loadService(o_, rotator_);
            } catch (const std::exception &e) {
                log_.line(LogPriority::Error, fmt::format("keeping the old plan: {}", e.what()));
            }
        }
        if (nextRefresh_ && clock_.now() >= *nextRefresh_) {
            StationSources sources(o_.schedule.common.config);
            std::size_t failed = refreshCache(sources.file(), std::cout);
            log_.line(failed ? LogPriority::Warning : LogPriority::Info,
                      fmt::format("element cache refreshed, {} source(s) failed", failed));
            nextRefresh_ = clock_.now() + *svc_.refreshHours * 3600;
            try {
                svc_ = loadService(o_, rotator_);
            } catch (const std::exception &e) {
                log_.line(LogPriority::Error, fmt::format("keeping the old plan: {}", e.what()));
            }
        }
        Schedule s = plan();
        bool replan = false;
        const UnixTime planned = clock_.now();
        for (const PlannedPass &p : s.plan.planned) {
            if (p.end <= planned) continue;
            if (p.end <= clock_.now()) {
                // The pass before (or a device that held the loop) ran into this one's time.
                recordMissed(s, p);
                continue;
            }
            const CandidatePass &c = s.candidates[p.candidate];
            parkIfIdle(p.start);
            // A pass taken whole starts with the tracker's parking before its AOS; a pass
            // taken in part starts at its planned start, the antenna elsewhere until then.
            UnixTime begin = p.start > c.pass.aos ? p.start : p.start - kParkLead;
            if (!waitUntil(begin)) {
                replan = true;
                break;
            }
            trackPlanned(s, p);
            if (ended() || gReplan.load()) {
                replan = true;
                break;
            }
        }
        if (!replan && !waitUntil(std::min(s.to, clock_.now() + kIdleReplan))) continue;
    }
}

// A simulation started again goes on from the end of the last pass it recorded (the plan of
// its now), unless --from says otherwise.
UnixTime simulationStart(const RunOptions &o, const Service &svc, const PassRecordFile &records) {
    UnixTime from = svc.setup.request.from;
    if (!o.simulate || !o.schedule.from.empty()) return from;
    nlohmann::json last = records.lastRecord();
    if (last.is_object() && last.contains("planned_end_unix_time") &&
        last["planned_end_unix_time"].is_number())
        from = std::max(from, last["planned_end_unix_time"].get<double>());
    return from;
}

std::unique_ptr<Clock> serviceClock(const RunOptions &o, UnixTime from) {
    if (!o.simulate) return std::make_unique<SystemClock>();
    double speed = o.speed.value_or(kDefaultSimulationSpeed);
    if (!(speed > 0 && speed <= 1e5))
        throw UsageError("--speed must lie above 0 and at most 100000");
    return std::make_unique<SimulatedClock>(from, speed);
}

// On the way out the antenna goes to its park position: the signal's cancel cleared, the
// command sent once. The A/D interface is driven by this program leg by leg and could take a
// minute to get there; it is stopped where it is instead, so that the service ends in seconds.
void parkOnLeaving(RotatorDevice *rotator, ServiceLog &log) {
    if (!rotator) return;
    rotator->clearCancel();
    if (rotator->kind() == "ad") {
        DeviceResult r = rotator->stop();
        log.line(
            r.ok() ? LogPriority::Notice : LogPriority::Warning,
            r.ok() ? "rotator stopped; stopping" : "stopping the rotator failed: " + r.message);
        return;
    }
    DeviceResult r = rotator->park();
    log.line(r.ok() ? LogPriority::Notice : LogPriority::Warning,
             r.ok() ? "parked; stopping" : "parking failed: " + r.message);
}

int runService(const RunOptions &o) {
    if (o.speed && !o.simulate) throw UsageError("--speed needs --simulate");
    if (o.serve) asUsage([&] { return dashboardListenAddress("--serve", *o.serve); });
    StationSources sources(o.schedule.common.config);
    std::optional<RotatorConfig> rotator = deviceUsage([&] { return sources.rotator(o.rotator); });
    std::optional<RigConfig> rig = deviceUsage([&] { return sources.rig(o.rig); });
    if (o.simulate) {
        rotator = simulatedRotator(rotator);
        rig = simulatedRig(rig);
        if (rotator->kind == RotatorKind::Rotor) relaunchForSimulatedRotor();
    }
    Service svc = loadService(o, rotator);
    std::string statePath = o.state.empty() ? defaultStateFile() : o.state;
    if (statePath.empty()) throw UsageError("no state file: give --state or set XDG_STATE_HOME");
    PassRecordFile records(statePath);
    std::unique_ptr<Clock> clock = serviceClock(o, simulationStart(o, svc, records));
    StationDevices devices(*clock, rotator, rig, SimulatedDevices{o.simulate, o.simulate});
    ServiceLog log(std::cout, isatty(STDOUT_FILENO) == 0);
    log.line(LogPriority::Notice,
             fmt::format("gstation run: {} satellite(s), state in {}{}",
                         svc.setup.request.wishes.size(), statePath,
                         o.simulate ? fmt::format(", simulated {:g} times faster",
                                                  o.speed.value_or(kDefaultSimulationSpeed))
                                    : ""));
    SharedPlan shared;
    std::unique_ptr<BackgroundDashboard> dashboard;
    if (o.serve) {
        const Catalogue &cat = svc.setup.catalogue;
        const Clock *present = clock.get();
        DashboardSource source{cat.sets,
                               svc.setup.station,
                               cat.source,
                               [present] { return present->now(); },
                               o.simulate ? o.speed.value_or(kDefaultSimulationSpeed) : 1.0,
                               o.simulate,
                               cat.fetched,
                               [&shared] { return shared.get(); }};
        int catalog = selectSatellites(cat.sets, {svc.setup.request.wishes.front().satellite}, true)
                          .front()
                          .catalogNumber;
        dashboard = std::make_unique<BackgroundDashboard>(*o.serve, source, catalog, o.simulate);
        if (!dashboard->loopback())
            log.line(LogPriority::Warning,
                     exposureWarning(dashboardListenAddress("--serve", *o.serve)));
        log.line(LogPriority::Notice, "dashboard at " + dashboard->url());
    }
    gClock = clock.get();
    struct sigaction hup {};
    hup.sa_handler = onHangUp;
    sigemptyset(&hup.sa_mask);
    struct sigaction previous {};
    sigaction(SIGHUP, &hup, &previous);
    {
        StopOnSignals stop(*clock, devices.rotator());
        if (!stop.installed()) warnSignals(stop);
        notifyService("READY=1");
        RunLoop loop(o, *clock, devices, log, records, std::move(svc), rotator);
        loop.showOn(&shared, dashboard ? &dashboard->observer() : nullptr);
        loop.run();
        notifyService("STOPPING=1");
        parkOnLeaving(devices.rotator(), log);
    }
    sigaction(SIGHUP, &previous, nullptr);
    gClock = nullptr;
    return 0;
}

}  // namespace

Subcommand addRunCommand(CLI::App &app) {
    auto o = std::make_shared<RunOptions>();
    CLI::App *cmd = app.add_subcommand(
        "run", "Run the station unattended: track the schedule's passes one after the other");
    addScheduleOptions(*cmd, o->schedule);
    cmd->add_option("--rotator", o->rotator, "Rotator (default: the station file's)");
    cmd->add_option("--rig", o->rig, "Transceiver (default: the station file's)");
    cmd->add_option("--state", o->state,
                    "State file, one JSON line per pass (default "
                    "$XDG_STATE_HOME/gstation/passes.jsonl)");
    cmd->add_option("--park-after", o->parkAfter,
                    "Park the antenna when the next pass is further away, s (default 600)")
        ->check(numberIn(0, 86400));
    cmd->add_option("--for", o->runHours, "Stop after this many hours (default: never)")
        ->check(numberIn(0, 24 * 365, true));
    cmd->add_option("--until", o->until, "Stop at this time (ISO-8601 UTC)");
    cmd->add_flag("--simulate", o->simulate, "On the simulated station, with a simulated clock");
    cmd->add_option("--speed", o->speed,
                    "With --simulate: how many times faster than real time (default 60)");
    cmd->add_option("--serve", o->serve,
                    fmt::format("Show the plan and the tracking on the dashboard, at HOST:PORT "
                                "(default {}; see gstation serve)",
                                kDefaultListen))
        ->expected(0, 1);
    return {cmd, [o] { return runService(*o); }};
}

}  // namespace gstation
