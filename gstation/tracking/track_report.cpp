#include "tracking/track_report.h"

#include <fmt/format.h>

#include <stdexcept>

#include "elements/tle.h"
#include "reports/report.h"
#include "tracking/status_json.h"

namespace gstation {
namespace {

constexpr double kWaitingLineEvery = 60.0;  // s of track time between plain lines while waiting
constexpr const char *kClearLine = "\r\x1b[K";
constexpr const char *kLineUp = "\x1b[1A";
constexpr std::string_view kFieldGap = "  ";
constexpr std::size_t kStatusLines = 2;  // at most, on a narrow terminal

std::string angles(const std::optional<Pointing> &p) {
    return p ? fmt::format("{:5.1f} {:5.1f}", p->azimuth, p->elevation) : "    -     -";
}

std::string megahertz(const std::optional<double> &hz) {
    return hz ? fmt::format("{:.6f}", *hz / 1e6) : "-";
}

std::string deviceText(const char *name, const DeviceState &d) {
    if (!d.present) return "";
    return fmt::format("{} {}", name, d.ok ? "ok" : printable(d.message));
}

std::string trimmedDuration(double seconds) {
    std::string text = formatDuration(seconds);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// "LOS in 5:12" during a pass, "AOS in 1h 02m" before it.
std::string countdown(const TrackStatus &s) {
    if (!s.pass) return "";
    if (s.pass->risesBeforeWindow && s.pass->setsAfterWindow) return "never sets";
    if (s.phase == TrackPhase::Tracking) {
        double left = s.pass->los - s.time;
        return left > 0 ? "LOS in " + trimmedDuration(left) : "LOS now";
    }
    double left = s.pass->aos - s.time;
    return left > 0 ? "AOS in " + trimmedDuration(left) : "below the minimum";
}

std::string pointingText(const TrackStatus &s) {
    std::string out = "ant " + angles(s.readBack);
    if (s.pointingError) out += fmt::format(" err {:.1f}", *s.pointingError);
    return out;
}

// What the radio holds where it reads back, else what was last sent, else this step's.
std::string frequencyText(const char *name, const std::optional<double> &held,
                          const std::optional<double> &sent, const std::optional<double> &now) {
    if (!now && !sent) return "";
    return fmt::format("{} {}", name, megahertz(held ? held : sent ? sent : now));
}

// The fields of the status line, the most important first; none is ever cut.
// A linear transponder's fields: the point and the operator's turns, the calibration in use,
// a warning when the point is outside the passband.
void addLinearFields(const TrackStatus &s, std::vector<std::string> &f) {
    if (!s.linear) return;
    const LinearStatus &l = *s.linear;
    std::string point = fmt::format("point {:.5f}", l.point / 1e6);
    if (l.turned) point += fmt::format(" turned {:+.0f} Hz", l.moved);
    f.push_back(point + fmt::format(" ({} turn{})", l.turns, l.turns == 1 ? "" : "s"));
    if (l.downlinkOffset != 0 || l.uplinkOffset != 0)
        f.push_back(fmt::format("cal {:+.0f}/{:+.0f} Hz", l.downlinkOffset, l.uplinkOffset));
    if (!l.warning.empty()) f.push_back("WARNING " + l.warning);
}

std::vector<std::string> statusFields(const TrackStatus &s) {
    std::vector<std::string> f;
    f.push_back(fmt::format("sat {:5.1f} {:5.1f}", s.azimuth, s.elevation));
    f.push_back(pointingText(s));
    f.push_back(frequencyText("down", s.downlinkHeld, s.downlinkSent, s.downlink));
    f.push_back(frequencyText("up", s.uplinkHeld, s.uplinkSent, s.uplink));
    f.push_back(countdown(s));
    addLinearFields(s, f);
    f.push_back(fmt::format("{} {}", formatClock(s.time), trackPhaseName(s.phase)));
    f.push_back("cmd " + angles(s.commanded));
    f.push_back(fmt::format("{:.0f} km {:+.3f} km/s", s.range, s.rangeRate));
    f.push_back(deviceText("rotator", s.rotator));
    f.push_back(deviceText("rig", s.transceiver));
    std::erase_if(f, [](const std::string &field) { return field.empty(); });
    return f;
}

// "; down 145.900000 MHz (145.903120 at AOS)" for the pass header.
std::string nominalText(const char *name, const std::optional<double> &nominal,
                        const std::optional<double> &atAos) {
    if (!nominal) return "";
    return fmt::format("; {} {} MHz ({} at AOS)", name, megahertz(nominal), megahertz(atAos));
}

std::string sweptText(const char *name, const std::optional<double> &low,
                      const std::optional<double> &high) {
    if (!low) return "";
    return fmt::format(", {} {} to {} MHz", name, megahertz(low), megahertz(high));
}

std::string passText(const PassReport &p, std::size_t number) {
    std::string out =
        p.neverSets
            ? fmt::format("Pass {}: never sets; tracked from {} at az {:.0f} el {:.1f} for {}\n",
                          number, formatUtc(p.pass.aos), p.pass.aosAzimuth, p.pass.maxElevation,
                          trimmedDuration(p.trackedSeconds))
            : fmt::format(
                  "Pass {}: AOS {} az {:.0f}, TCA {} el {:.1f}, LOS {} az {:.0f}{}\n", number,
                  formatUtc(p.pass.aos), p.pass.aosAzimuth, formatClock(p.pass.tca),
                  p.pass.maxElevation, formatClock(p.pass.los), p.pass.losAzimuth,
                  p.complete ? "" : (p.tracked ? " (not followed to LOS)" : " (not reached)"));
    out += fmt::format("  plan: {}\n", printable(p.plan.explanation));
    out += fmt::format("  rotator: {} commands", p.rotatorCommands);
    if (p.largestPointingError) {
        out += fmt::format(", largest pointing error {:.1f} deg", *p.largestPointingError);
    }
    out += fmt::format("\n  transceiver: {} commands{}{}\n", p.transceiverCommands,
                       sweptText("downlink", p.downlinkLow, p.downlinkHigh),
                       sweptText("uplink", p.uplinkLow, p.uplinkHigh));
    if (p.pointingFaults > 0) {
        out += fmt::format(
            "  pointing faults: {}, the longest {}, the antenna up to {:.1f} deg from the "
            "command{}\n",
            p.pointingFaults, trimmedDuration(p.longestPointingFault), p.largestFaultError,
            p.longestPointingFault >= 0.5 * p.trackedSeconds && p.tracked
                ? "; the antenna did not follow this pass"
                : "");
    }
    if (p.tuningFaults > 0)
        out +=
            fmt::format("  tuning faults: {} (the radio held other frequencies)\n", p.tuningFaults);
    if (p.errors.empty()) {
        out += "  device errors: none\n";
    } else {
        out += "  device errors:";
        for (const auto &[text, count] : p.errors)
            out += fmt::format(" {} ({}x);", printable(text), count);
        out.back() = '\n';
    }
    return out;
}

// A linear transponder: the point (satellite frame), the turns, the offsets, the warning.

}  // namespace

std::string statusLine(const TrackStatus &s) {
    std::string line;
    for (const std::string &field : statusFields(s))
        line += (line.empty() ? "" : std::string(kFieldGap)) + field;
    return line;
}

std::vector<std::string> statusLines(const TrackStatus &s, std::size_t width) {
    std::vector<std::string> fields = statusFields(s);
    if (width == 0) return {statusLine(s)};
    // A line must stay short of the last column, where the terminal would wrap it.
    const std::size_t room = width > 1 ? width - 1 : 1;
    std::vector<std::string> lines(1);
    for (const std::string &field : fields) {
        std::string &line = lines.back();
        std::size_t need =
            line.empty() ? field.size() : line.size() + kFieldGap.size() + field.size();
        if (need <= room) {
            line += (line.empty() ? "" : std::string(kFieldGap)) + field;
            continue;
        }
        if (lines.size() == kStatusLines) break;  // the rest does not fit
        lines.emplace_back(field.substr(0, room));
    }
    return lines;
}

std::string summaryText(const TrackSummary &summary) {
    std::string out = fmt::format("Summary for {}\n", printable(summary.satellite));
    for (std::size_t i = 0; i < summary.passes.size(); ++i)
        out += passText(summary.passes[i], i + 1);
    out += fmt::format("Ended: {}; {} steps, {} late", printable(summary.endReason), summary.steps,
                       summary.lateSteps);
    if (summary.clockJumps > 0)
        out += fmt::format("; the system clock jumped {} time{}", summary.clockJumps,
                           summary.clockJumps == 1 ? "" : "s");
    out += "\n";
    return out;
}

StatusPrinter::StatusPrinter(std::ostream &out, bool terminal, std::size_t width, double plainEvery)
    : out_(out), terminal_(terminal), width_(width), plainEvery_(plainEvery) {}

void StatusPrinter::clearLive() {
    if (liveLines_ == 0) return;
    out_ << kClearLine;
    for (int i = 1; i < liveLines_; ++i)
        out_ << kLineUp << kClearLine;
    liveLines_ = 0;
}

void StatusPrinter::event(const std::string &line) {
    clearLive();
    out_ << line << "\n";
}

void StatusPrinter::deviceEvents(const TrackStatus &s) {
    auto check = [&](const char *name, const DeviceState &d, bool &wasOk, std::string &why) {
        if (!d.present || (d.ok == wasOk && (d.ok || d.message == why))) return;
        // A new fault, or the same fault's kind changing (not its figures), is an event.
        bool sameKind = !d.ok && !wasOk && d.message.substr(0, 14) == why.substr(0, 14);
        bool wasFault = why.starts_with("pointing fault") || why.starts_with("holds a freq");
        wasOk = d.ok;
        why = d.message;
        if (sameKind) return;
        std::string text = d.ok ? (wasFault ? "back on target" : "answers again") : d.message;
        event(fmt::format("{} {}: {}", formatClock(s.time), name, printable(text)));
    };
    check("rotator", s.rotator, rotatorOk_, rotatorWhy_);
    check("transceiver", s.transceiver, transceiverOk_, transceiverWhy_);
    if (s.clockJump) {
        event(fmt::format("{} the system clock jumped {:+.0f} s; tracking goes on",
                          formatClock(s.time), *s.clockJump));
    }
    if (s.skippedTo) {
        event(fmt::format("{} {}; the simulation skips the wait to {}", formatClock(s.time),
                          countdown(s), formatClock(*s.skippedTo)));
    }
}

void StatusPrinter::linearEvents(const TrackStatus &s) {
    if (!s.linear) return;
    const LinearStatus &l = *s.linear;
    if (l.turned) {
        event(
            fmt::format("{} operator's turn: point {:.5f} MHz ({:+.0f} Hz), uplink point {:.5f} "
                        "MHz",
                        formatClock(s.time), l.point / 1e6, l.moved, l.uplinkPoint / 1e6));
    }
    if (l.outside != outside_) {
        outside_ = l.outside;
        event(fmt::format(
            "{} {}", formatClock(s.time),
            l.outside ? "warning: " + l.warning : "the point is in the passband again"));
    }
}

void StatusPrinter::onStep(const TrackStatus &s) {
    if (s.phase == TrackPhase::Tracking && lastPhase_ != TrackPhase::Tracking) {
        event(fmt::format("{} AOS of pass {}: {}", formatClock(s.time), s.passNumber, plan_));
    }
    lastPhase_ = s.phase;
    deviceEvents(s);
    linearEvents(s);
    if (s.skippedTo) return;
    if (terminal_) {
        if (widthSource_) width_ = widthSource_();
        clearLive();
        std::vector<std::string> lines = statusLines(s, width_);  // plain ASCII: a byte a column
        for (std::size_t i = 0; i < lines.size(); ++i)
            out_ << (i ? "\n" : "") << lines[i];
        out_ << std::flush;
        liveLines_ = static_cast<int>(lines.size());
        return;
    }
    double every = s.phase == TrackPhase::Tracking ? plainEvery_ : kWaitingLineEvery;
    if (lastPlain_ && s.time < *lastPlain_ + every) return;
    lastPlain_ = s.time;
    out_ << statusLine(s) << "\n" << std::flush;
}

void StatusPrinter::onPassPlanned(const PassReport &pass, int passNumber) {
    plan_ = printable(pass.plan.explanation);
    std::string when =
        pass.neverSets
            ? fmt::format("up for the whole window from {} at az {:.0f} el {:.1f}",
                          formatUtc(pass.pass.aos), pass.pass.aosAzimuth, pass.pass.maxElevation)
            : fmt::format("AOS {} az {:.0f}, TCA {} el {:.1f}, LOS {} az {:.0f}",
                          formatUtc(pass.pass.aos), pass.pass.aosAzimuth,
                          formatClock(pass.pass.tca), pass.pass.maxElevation,
                          formatClock(pass.pass.los), pass.pass.losAzimuth);
    event(fmt::format("Pass {}: {}; plan: {}{}{}", passNumber, when, plan_,
                      nominalText("down", pass.downlinkNominal, pass.downlinkAtAos),
                      nominalText("up", pass.uplinkNominal, pass.uplinkAtAos)));
    out_ << std::flush;
}

void StatusPrinter::onPassEnded(const PassReport &pass, int passNumber) {
    if (!pass.tracked) return;
    std::string error =
        pass.largestPointingError
            ? fmt::format(", largest pointing error {:.1f} deg", *pass.largestPointingError)
            : "";
    event(fmt::format("{} LOS of pass {}: az {:.0f}, tracked for {}{}{}",
                      formatClock(pass.pass.los), passNumber, pass.pass.losAzimuth,
                      formatDuration(pass.trackedSeconds), error,
                      pass.pointingFaults ? ", with pointing faults" : ""));
    out_ << std::flush;
}

void StatusPrinter::onEnd(const TrackSummary &summary) {
    if (liveLines_ > 0) out_ << "\n";
    liveLines_ = 0;
    out_ << summaryText(summary) << std::flush;
}

JsonStepLog::JsonStepLog(const std::string &path) : path_(path), out_(path, std::ios::trunc) {
    if (!out_) throw std::runtime_error(fmt::format("cannot create the log '{}'", path));
}

void JsonStepLog::onStep(const TrackStatus &s) {
    out_ << statusJson(s).dump() << "\n" << std::flush;
}

void JsonStepLog::onEnd(const TrackSummary &) {
    out_.flush();
    if (!out_) throw std::runtime_error(fmt::format("cannot write the log '{}'", path_));
}

}  // namespace gstation
