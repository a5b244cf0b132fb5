#include "station.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint8_t kEmptyBus = 0xFF;
// A control byte with bit 32 strobes the converter's select; bit 64 then picks the azimuth.
constexpr uint8_t kSelectStrobe = 0x20;
constexpr uint8_t kSelectAzimuth = 0x40;
// Direction bits: azimuth 4 up, 8 down; elevation 1 up, 2 down.
constexpr uint8_t kAzimuthUp = 4, kAzimuthDown = 8, kElevationUp = 1, kElevationDown = 2;

RotatorStation &Of(void *context) {
    return *static_cast<RotatorStation *>(context);
}

}  // namespace

void PrintTo(const PortEvent &event, std::ostream *out) {
    constexpr char kKinds[] = {'W', 'R', 'B'};
    *out << kKinds[static_cast<int>(event.kind)] << std::hex << std::showbase << ' ' << event.port
         << ' ' << event.value << std::dec << std::noshowbase;
}

RotatorStation::RotatorStation(const Options &options) : options_(options) {}

RotatorPortAccess RotatorStation::Access() {
    RotatorPortAccess access{};
    access.context = this;
    access.readPort = [](void *context, uint16_t port) { return Of(context).Read(port); };
    access.writePort = [](void *context, uint16_t port, uint8_t value) {
        Of(context).Write(port, value);
    };
    access.readBiosWord = [](void *context, uint16_t offset) {
        return Of(context).ReadBios(offset);
    };
    return access;
}

void RotatorStation::SetBiosWord(uint16_t offset, uint16_t value) {
    if (offset + 1u >= bios_.size()) return;
    bios_[offset] = static_cast<uint8_t>(value & 0xFF);
    bios_[offset + 1u] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> RotatorStation::WritesTo(uint16_t port) const {
    std::vector<uint8_t> writes;
    for (const PortEvent &event : log_) {
        if (event.kind == PortEvent::Kind::Write && event.port == port) {
            writes.push_back(static_cast<uint8_t>(event.value));
        }
    }
    return writes;
}

uint8_t RotatorStation::PortValue(uint16_t port) const {
    std::lock_guard lock(mutex_);
    return Latched(port);
}

uint8_t RotatorStation::Latched(uint16_t port) const {
    const auto found = latched_.find(port);
    return found == latched_.end() ? 0 : found->second;
}

RotatorStation::Counts RotatorStation::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {options_.azimuth.count, options_.elevation.count};
}

void RotatorStation::SetStuck(bool stuck) {
    std::lock_guard lock(mutex_);
    options_.azimuth.stuck = stuck;
    options_.elevation.stuck = stuck;
}

double RotatorStation::StationSeconds() const {
    return options_.clock ? options_.clock() : static_cast<double>(now_) * 1e-6;
}

void RotatorStation::Slew(Motor &motor, bool up, double seconds) {
    const double distance = std::max(0.0, motor.countsPerSecond * seconds);
    if (up) {
        motor.fraction += distance;
        if (motor.fraction >= 1.0) {
            ++motor.count;
            motor.fraction = std::min(motor.fraction - 1.0, 0.999);  // one count at most
        }
    } else {
        motor.fraction -= distance;
        if (motor.fraction < 0.0) {
            --motor.count;
            motor.fraction = std::max(motor.fraction + 1.0, 0.001);
        }
    }
    if (motor.count >= motor.highStop || motor.count <= motor.lowStop) {
        motor.count = std::clamp(motor.count, motor.lowStop, motor.highStop);
        motor.fraction = motor.count == motor.highStop ? 0.0 : motor.fraction;
    }
}

// Over the interval of `elapsed` seconds that ends `now`: driven all along while the bit is
// on, else for what is left of the coast.
void RotatorStation::DriveSlewing(Motor &motor, bool up, bool down, double now, double elapsed) {
    if (motor.stuck) return;
    double driven = 0;
    if (up != down) {
        driven = elapsed;
        motor.lastUp = up;
        motor.coastUntil = now + motor.coastSeconds;
    } else {
        driven = std::clamp(motor.coastUntil - (now - elapsed), 0.0, elapsed);
    }
    if (driven > 0) Slew(motor, motor.lastUp, driven);
}

void RotatorStation::Drive(Motor &motor, uint8_t raise, uint8_t lower, double now, double elapsed) {
    const uint8_t control = Latched(options_.controlPort);
    const bool up = (control & raise) != 0, down = (control & lower) != 0;
    if (motor.countsPerSecond > 0) return DriveSlewing(motor, up, down, now, elapsed);
    if (up == down || motor.stuck) return;
    if (++motor.drivenAccesses < motor.accessesPerMove) return;
    motor.drivenAccesses = 0;
    motor.count =
        std::clamp(motor.count + (up ? motor.step : -motor.step), motor.lowStop, motor.highStop);
}

void RotatorStation::Tick() {
    now_ += options_.microsecondsPerAccess;
    // The time since the previous access, during which the latched bits drove the motors.
    const double seconds = StationSeconds();
    const double elapsed = lastSeconds_ ? seconds - *lastSeconds_ : 0.0;
    lastSeconds_ = seconds;
    Drive(options_.azimuth, kAzimuthUp, kAzimuthDown, seconds, elapsed);
    Drive(options_.elevation, kElevationUp, kElevationDown, seconds, elapsed);
}

void RotatorStation::Record(PortEvent::Kind kind, uint16_t port, uint16_t value) {
    if (options_.keepLog) log_.push_back({kind, port, value});
}

uint8_t RotatorStation::Read(uint16_t port) {
    std::lock_guard lock(mutex_);
    Tick();
    uint8_t value = kEmptyBus;
    if (port == options_.dataPort && selected_ != Selected::None) {
        const Motor &motor = selected_ == Selected::Azimuth ? options_.azimuth : options_.elevation;
        const int reading = motor.reading ? motor.reading(motor.count) : motor.count;
        value = static_cast<uint8_t>(std::clamp(reading, 0, 255));
    }
    Record(PortEvent::Kind::Read, port, value);
    return value;
}

void RotatorStation::Write(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    Tick();
    latched_[port] = value;
    if (port == options_.controlPort && (value & kSelectStrobe) != 0) {
        selected_ = (value & kSelectAzimuth) != 0 ? Selected::Azimuth : Selected::Elevation;
    }
    Record(PortEvent::Kind::Write, port, value);
}

uint16_t RotatorStation::ReadBios(uint16_t offset) {
    std::lock_guard lock(mutex_);
    Tick();
    const uint16_t value = offset + 1u < bios_.size()
                               ? static_cast<uint16_t>(bios_[offset] | bios_[offset + 1u] << 8)
                               : uint16_t{0};
    Record(PortEvent::Kind::Bios, offset, value);
    return value;
}

}  // namespace sim
