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

std::string angles(const std::optional<Pointing> &p) {
    return p ? fmt::format("{:5.1f} {:5.1f}", p->azimuth, p->elevation) : "    -     -";
}

std::string megahertz(const std::optional<double> &hz) {
    return hz ? fmt::format("{:.6f}", *hz / 1e6) : "-";
}

std::string deviceText(const char *name, const DeviceState &d) {
    if (!d.present) return "";
    return fmt::format("  {} {}", name, d.ok ? "ok" : printable(d.message));
}

std::string countdown(const TrackStatus &s) {
    if (!s.pass) return "";
    double left = s.pass->aos - s.time;
    return left > 0 ? fmt::format("AOS in {}", formatDuration(left)) : "below the minimum";
}

std::string sweptText(const char *name, const std::optional<double> &low,
                      const std::optional<double> &high) {
    if (!low) return "";
    return fmt::format(", {} {} to {} MHz", name, megahertz(low), megahertz(high));
}

std::string passText(const PassReport &p, std::size_t number) {
    std::string out =
        fmt::format("Pass {}: AOS {} az {:.0f}, TCA {} el {:.1f}, LOS {} az {:.0f}{}\n", number,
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
std::string linearText(const TrackStatus &s) {
    if (!s.linear) return "";
    const LinearStatus &l = *s.linear;
    std::string text = fmt::format("  point {:.5f}", l.point / 1e6);
    if (l.turned) text += fmt::format(" turned {:+.0f} Hz", l.moved);
    text += fmt::format(" ({} turn{})", l.turns, l.turns == 1 ? "" : "s");
    if (l.downlinkOffset != 0 || l.uplinkOffset != 0)
        text += fmt::format("  cal {:+.0f}/{:+.0f} Hz", l.downlinkOffset, l.uplinkOffset);
    if (!l.warning.empty()) text += "  WARNING " + l.warning;
    return text;
}

}  // namespace

std::string statusLine(const TrackStatus &s) {
    std::string line = fmt::format("{} {:<8}", formatClock(s.time), trackPhaseName(s.phase));
    if (s.phase != TrackPhase::Tracking) line += fmt::format(" {:<16}", countdown(s));
    line +=
        fmt::format("  sat {:5.1f} {:5.1f}  cmd {}  read {}  {:6.0f} km {:+7.3f} km/s", s.azimuth,
                    s.elevation, angles(s.commanded), angles(s.readBack), s.range, s.rangeRate);
    if (s.downlink)
        line += fmt::format("  down {}", megahertz(s.downlinkSent ? s.downlinkSent : s.downlink));
    if (s.uplink) line += fmt::format("  up {}", megahertz(s.uplinkSent ? s.uplinkSent : s.uplink));
    line += linearText(s);
    return line + deviceText("rotator", s.rotator) + deviceText("rig", s.transceiver);
}

std::string summaryText(const TrackSummary &summary) {
    std::string out = fmt::format("Summary for {}\n", printable(summary.satellite));
    for (std::size_t i = 0; i < summary.passes.size(); ++i)
        out += passText(summary.passes[i], i + 1);
    out += fmt::format("Ended: {}; {} steps, {} late\n", printable(summary.endReason),
                       summary.steps, summary.lateSteps);
    return out;
}

StatusPrinter::StatusPrinter(std::ostream &out, bool terminal, std::size_t width, double plainEvery)
    : out_(out), terminal_(terminal), width_(width), plainEvery_(plainEvery) {}

void StatusPrinter::event(const std::string &line) {
    if (live_) out_ << kClearLine;
    live_ = false;
    out_ << line << "\n";
}

void StatusPrinter::deviceEvents(const TrackStatus &s) {
    auto check = [&](const char *name, const DeviceState &d, bool &wasOk) {
        if (!d.present || d.ok == wasOk) return;
        wasOk = d.ok;
        event(fmt::format("{} {}: {}", formatClock(s.time), name,
                          d.ok ? "answers again" : printable(d.message)));
    };
    check("rotator", s.rotator, rotatorOk_);
    check("transceiver", s.transceiver, transceiverOk_);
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
    if (s.phase != TrackPhase::Tracking && lastPhase_ == TrackPhase::Tracking) {
        event(fmt::format("{} LOS of pass {}", formatClock(s.time), trackedPass_));
    }
    lastPhase_ = s.phase;
    if (s.phase == TrackPhase::Tracking) trackedPass_ = s.passNumber;
    deviceEvents(s);
    linearEvents(s);
    if (terminal_) {
        std::string line = statusLine(s);  // plain ASCII: a byte is a column
        if (width_ > 1 && line.size() >= width_) line.resize(width_ - 1);
        out_ << kClearLine << line << std::flush;
        live_ = true;
        return;
    }
    double every = s.phase == TrackPhase::Tracking ? plainEvery_ : kWaitingLineEvery;
    if (lastPlain_ && s.time < *lastPlain_ + every) return;
    lastPlain_ = s.time;
    out_ << statusLine(s) << "\n" << std::flush;
}

void StatusPrinter::onPassPlanned(const PassReport &pass, int passNumber) {
    plan_ = printable(pass.plan.explanation);
    event(fmt::format("Pass {}: AOS {} az {:.0f}, TCA {} el {:.1f}, LOS {} az {:.0f}; plan: {}",
                      passNumber, formatUtc(pass.pass.aos), pass.pass.aosAzimuth,
                      formatClock(pass.pass.tca), pass.pass.maxElevation,
                      formatClock(pass.pass.los), pass.pass.losAzimuth, plan_));
    out_ << std::flush;
}

void StatusPrinter::onEnd(const TrackSummary &summary) {
    if (live_) out_ << "\n";
    live_ = false;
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
