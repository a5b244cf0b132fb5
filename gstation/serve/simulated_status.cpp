#include "simulated_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "look.h"

namespace gstation {

namespace {
constexpr std::chrono::milliseconds kStep{250};
}  // namespace

std::string noTrackingJson() {
    return nlohmann::json{{"active", false}, {"message", "nothing is being tracked"}}.dump();
}

SimulatedStatus::SimulatedStatus(const std::vector<ElementSet> &sets, const Station &station,
                                 UnixTime from)
    : sets_(sets), station_(station) {
    PassResult r = findPasses(sets, station,
                              PassSearch{from, from + 86400.0, kSimulatedPassMinElevation, 0, {}});
    auto first = std::find_if(r.passes.begin(), r.passes.end(),
                              [from](const Pass &p) { return p.aos >= from; });
    if (first == r.passes.end()) {
        throw std::runtime_error(
            fmt::format("no pass of at least {:g} degrees within a day to simulate",
                        kSimulatedPassMinElevation));
    }
    pass_ = *first;
}

SimulatedStatus::~SimulatedStatus() {
    stop();
}

std::string SimulatedStatus::statusAt(UnixTime t) const {
    const ElementSet &set = sets_[pass_.satellite];
    Look look = lookAt(set, pass_.satellite, station_, t, std::nullopt);
    const char *phase = t < pass_.aos ? "waiting" : t <= pass_.los ? "tracking" : "done";
    nlohmann::json pointing = nullptr;
    if (t < pass_.aos) {
        pointing = {{"azimuth", pass_.aosAzimuth}, {"elevation", 0.0}};
    } else if (t <= pass_.los) {
        pointing = {{"azimuth", look.azimuth}, {"elevation", std::max(0.0, look.elevation)}};
    }
    return nlohmann::json{
        {"active", true},
        {"simulated", true},
        {"time", formatIso(t)},
        {"satellite", set.label()},
        {"catalog", set.catalogNumber},
        {"aos", formatIso(pass_.aos)},
        {"phase", phase},
        {"satellite_azimuth", look.azimuth},
        {"satellite_elevation", look.elevation},
        {"commanded", pointing},
        {"read_back", pointing},
        {"downlink_hz", nullptr},
        {"uplink_hz", nullptr},
        {"devices", {{{"device", "rotator"}, {"kind", "simulated"}, {"state", "ok"}}}}}
        .dump();
}

void SimulatedStatus::start(StatusFeed &feed, std::function<UnixTime()> now) {
    thread_ = std::thread([this, &feed, now = std::move(now)] {
        while (!stopping_) {
            feed.publish(statusAt(now()));
            std::this_thread::sleep_for(kStep);
        }
    });
}

void SimulatedStatus::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace gstation
