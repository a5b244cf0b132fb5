#include "tracking/transponder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tracking/doppler.h"

namespace gstation {
namespace {

std::optional<double> megahertz(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0 || value >= 1e6) {
        return std::nullopt;
    }
    return value * 1e6;
}

// "LOW-HIGH" in MHz, LOW below HIGH.
bool band(std::string_view text, double &low, double &high) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const auto a = megahertz(text.substr(0, dash)), b = megahertz(text.substr(dash + 1));
    if (!a || !b || *a >= *b) return false;
    low = *a;
    high = *b;
    return true;
}

}  // namespace

double Transponder::uplinkFor(double downlinkPoint) const {
    return inverting ? uplinkLow + downlinkHigh - downlinkPoint
                     : uplinkLow + downlinkPoint - downlinkLow;
}

double Transponder::downlinkFor(double uplinkPoint) const {
    return inverting ? uplinkLow + downlinkHigh - uplinkPoint
                     : downlinkLow + uplinkPoint - uplinkLow;
}

bool Transponder::contains(double downlinkPoint) const {
    return downlinkPoint >= downlinkLow && downlinkPoint <= downlinkHigh;
}

std::optional<Transponder> parseTransponder(std::string_view text, std::string &why) {
    const std::string given(text);
    Transponder t;
    const std::size_t comma = text.find(',');
    const std::string_view down = text.substr(0, comma);
    std::string_view rest = comma == std::string_view::npos ? "" : text.substr(comma + 1);
    const std::size_t second = rest.find(',');
    const std::string_view up = rest.substr(0, second);
    const std::string_view flag = second == std::string_view::npos ? "" : rest.substr(second + 1);
    if (!band(down, t.downlinkLow, t.downlinkHigh) || !band(up, t.uplinkLow, t.uplinkHigh) ||
        (!flag.empty() && flag != "inverting")) {
        why = "--transponder " + given +
              ": expected DOWN_LOW-DOWN_HIGH,UP_LOW-UP_HIGH[,inverting] in MHz, each low below "
              "its high";
        return std::nullopt;
    }
    if (std::abs((t.downlinkHigh - t.downlinkLow) - (t.uplinkHigh - t.uplinkLow)) > 1.0) {
        why = "--transponder " + given + ": the two passbands must be equally wide";
        return std::nullopt;
    }
    t.inverting = flag == "inverting";
    return t;
}

DialFollower::DialFollower(const Transponder &transponder, const LinearOptions &options)
    : transponder_(transponder), options_(options), point_(transponder.middle()) {}

bool DialFollower::echo(double reading) const {
    return std::any_of(recentSets_.begin(), recentSets_.end(),
                       [&](double set) { return std::abs(reading - set) <= options_.tolerance; });
}

bool DialFollower::observe(std::optional<double> reading, std::optional<double> lastSet,
                           double rangeRate) {
    // No answer, nothing set yet or a set still unconfirmed: the reading tells nothing.
    if (!reading || !lastSet) return false;
    const double turned = *reading - *lastSet;
    if (std::abs(turned) <= options_.tolerance) {
        // In step with the radio: only what it holds now, and what is set from here on, can
        // come back as an echo. (Older values would hide the operator's turns: the Doppler
        // swept the dial through them.)
        recentSets_.assign(1, *lastSet);
        return false;
    }
    if (echo(*reading)) return false;
    recentSets_.assign(1, *reading);
    // The turn in the satellite's frame: the Doppler scales it (by a few parts in 10^5).
    if (options_.knob == Knob::Downlink) {
        moveTo(point_ + turned / receivedDownlink(1.0, rangeRate));
    } else {
        const double up = turned / transmittedUplink(1.0, rangeRate);
        moveTo(point_ + (transponder_.inverting ? -up : up));
    }
    ++turns_;
    return true;
}

void DialFollower::moveTo(double point) {
    const double held = std::clamp(point, transponder_.downlinkLow, transponder_.downlinkHigh);
    outside_ = held != point;
    point_ = options_.allowOutside ? point : held;
}

LinearFrequencies DialFollower::frequencies(double rangeRate) const {
    LinearFrequencies f;
    f.downlink = receivedDownlink(point_, rangeRate) + options_.downlinkOffset;
    f.uplink = transmittedUplink(transponder_.uplinkFor(point_), rangeRate) + options_.uplinkOffset;
    if (options_.coupling == Coupling::Radio) {
        // The radio moves the other VFO with the knob: the program never writes it.
        f.writeDownlink = options_.knob == Knob::Downlink;
        f.writeUplink = options_.knob == Knob::Uplink;
    }
    return f;
}

void DialFollower::noteSet(double hz) {
    recentSets_.push_back(hz);
    if (recentSets_.size() > kRecentSets) recentSets_.pop_front();
}

}  // namespace gstation
