#include "parallel_controller.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kStartStop = 180.0;  // the azimuth of byte and unit 0
constexpr double kFodtrackAzimuthStep = 360.0 / 255.0;
constexpr double kFodtrackElevationStep = 180.0 / 255.0;
constexpr double kIf100AzimuthStep = 1.4091;
constexpr double kIf100ElevationFactor = 1.4193;
constexpr uint8_t kStrobe = 1;         // FODTRACK: control bit that latches the data byte
constexpr uint8_t kSelectAzimuth = 2;  // FODTRACK: control bit set while the azimuth is sent
constexpr uint8_t kDataLine = 1;       // IF100: data register bits
constexpr uint8_t kClockLine = 2;
constexpr int kIf100Bits = 16;

ParallelController &Of(void *context) {
    return *static_cast<ParallelController *>(context);
}

double Approach(double from, double to, double most) {
    return from + std::clamp(to - from, -most, most);
}

}  // namespace

ParallelController::ParallelController(const Options &options)
    : options_(options), antenna_(options.start) {}

RotatorPortAccess ParallelController::Access() {
    RotatorPortAccess access{};
    access.context = this;
    access.readPort = [](void *, uint16_t) { return uint8_t{0xFF}; };  // nothing to read
    access.writePort = [](void *context, uint16_t port, uint8_t value) {
        Of(context).Write(port, value);
    };
    access.readBiosWord = nullptr;
    return access;
}

std::optional<ParallelController::Angles> ParallelController::Target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

int ParallelController::CommandsDecoded() const {
    std::lock_guard lock(mutex_);
    return decoded_;
}

uint8_t ParallelController::ControlValue() const {
    std::lock_guard lock(mutex_);
    return control_;
}

ParallelController::Angles ParallelController::Antenna() {
    std::lock_guard lock(mutex_);
    Move();
    return antenna_;
}

// Brings the antenna up to the present: each axis towards the target at its rate, within
// the travel (the end stops).
void ParallelController::Move() {
    if (!options_.clock) return;
    const double now = options_.clock();
    const double elapsed = lastMove_ ? std::max(0.0, now - *lastMove_) : 0.0;
    lastMove_ = now;
    if (!target_) return;
    antenna_.azimuth =
        std::clamp(Approach(antenna_.azimuth, target_->azimuth, options_.azimuthRate * elapsed),
                   kStartStop, kStartStop + 360.0);
    antenna_.elevation = std::clamp(
        Approach(antenna_.elevation, target_->elevation, options_.elevationRate * elapsed), 0.0,
        180.0);
}

void ParallelController::Decoded(Angles angles) {
    Move();  // the antenna moved towards the old target until now
    target_ = angles;
    ++decoded_;
}

void ParallelController::Write(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    if (options_.protocol == Protocol::Fodtrack) {
        WriteFodtrack(port, value);
    } else {
        WriteIf100(port, value);
    }
}

// The azimuth byte is latched by the strobe while the select bit was on, the elevation byte
// by the strobe after it went off; the pair makes one command.
void ParallelController::WriteFodtrack(uint16_t port, uint8_t value) {
    if (port == options_.basePort) {
        data_ = value;
        return;
    }
    if (port != options_.basePort + 2) return;
    const uint8_t before = control_;
    control_ = value;
    if ((value & kStrobe) == 0 || (before & kStrobe) != 0) return;
    if ((before & kSelectAzimuth) != 0) {
        fodtrackAzimuth_ = data_;
    } else if (fodtrackAzimuth_) {
        Decoded({kStartStop + *fodtrackAzimuth_ * kFodtrackAzimuthStep,
                 data_ * kFodtrackElevationStep});
        fodtrackAzimuth_.reset();
    }
}

// Sixteen bits, most significant first, each taken as the clock line rises: the low byte
// in azimuth units, the high byte in elevation units.
void ParallelController::WriteIf100(uint16_t port, uint8_t value) {
    if (port == options_.basePort + 2) {
        control_ = value;
        return;
    }
    if (port != options_.basePort) return;
    const bool rising = (value & kClockLine) != 0 && (data_ & kClockLine) == 0;
    data_ = value;
    if (!rising) return;
    word_ = static_cast<uint16_t>(word_ << 1 | (value & kDataLine));
    if (++bits_ < kIf100Bits) return;
    Decoded(
        {kStartStop + (word_ & 0xFF) * kIf100AzimuthStep, (word_ >> 8) / kIf100ElevationFactor});
    word_ = 0;
    bits_ = 0;
}

}  // namespace sim
