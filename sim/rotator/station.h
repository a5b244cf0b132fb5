// A simulated rotator station behind the library's port-access hook: an 8-bit A/D converter
// on a control/data port pair, an azimuth and an elevation motor driven by the direction
// bits on the control port, a BIOS data area, and a log of every access.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "rotator.h"

namespace sim {

struct PortEvent {
    enum class Kind : uint8_t { Write, Read, Bios };
    Kind kind;
    uint16_t port;   // the BIOS offset for Kind::Bios
    uint16_t value;  // the byte written or answered, or the BIOS word
    bool operator==(const PortEvent &) const = default;
};

// For test failure messages: "W 0x300 0x40", "R 0x301 0x7f", "B 0x8 0x378".
void PrintTo(const PortEvent &event, std::ostream *out);

// One motor and the potentiometer on its axis. It moves while its direction bit is on the
// control port: by `step` counts after every `accessesPerMove` accesses that find the bit
// there. A cycle of the converter takes the bit away, so in the tracking loop the motor moves
// once every `accessesPerMove` passes.
//
// A motor with a `countsPerSecond` above 0 slews at that rate of station time instead (see
// Options::clock): between two accesses it moves by the rate times the time it was driven,
// but by at most one count, since the converter sees every count it passes. It is driven
// while its bit is on and for `coastSeconds` after (relay and inertia), so the converter's
// select cycles, which take the bits off for a moment on every pass, do not halt it.
struct Motor {
    int count = 128;          // what the converter reads for this axis, 0 to 255
    int step = 1;             // 2 makes an overshooting motor: it steps over odd distances
    int accessesPerMove = 1;  // more makes a slow motor
    bool stuck = false;       // never moves: seized, miswired or unpowered
    int lowStop = 0;          // mechanical end stops
    int highStop = 255;
    int drivenAccesses = 0;      // accesses with the bit on since the last move
    double countsPerSecond = 0;  // above 0: slews at this rate of station time
    double fraction = 0;         // of the next count, for a slewing motor, 0 to 1
    double coastSeconds = 0.05;  // a slewing motor runs on this long after its bit goes off
    double coastUntil = 0;       // station time up to which it runs on
    bool lastUp = false;         // the direction it was last driven in
    // What the converter reads, given the motor's count, on each read (a noisy or broken
    // potentiometer); unset, it reads the count.
    std::function<int(int count)> reading;
};

class RotatorStation {
  public:
    struct Options {
        uint16_t controlPort = 0x300;
        uint16_t dataPort = 0x301;
        Motor azimuth{};
        Motor elevation{};
        int64_t microsecondsPerAccess = 1000;  // virtual time each port access takes
        bool keepLog = true;
        // Station time in seconds for slewing motors; empty: the virtual time of the
        // accesses. A simulated clock makes the motors keep time with the host's loop.
        std::function<double()> clock{};
    };

    explicit RotatorStation(const Options &options);

    // The functions to pass to ROTATORSETPORTACCESS; the context is this station.
    RotatorPortAccess Access();

    Motor &Azimuth() { return options_.azimuth; }
    Motor &Elevation() { return options_.elevation; }
    void SetBiosWord(uint16_t offset, uint16_t value);

    const std::vector<PortEvent> &Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // The bytes written to one port, in order.
    std::vector<uint8_t> WritesTo(uint16_t port) const;
    // The last byte written to a port (0 before any write); safe from any thread.
    uint8_t PortValue(uint16_t port) const;
    // Virtual time: every access advances it by microsecondsPerAccess.
    int64_t NowMicroseconds() const { return now_; }

    // The counts of both axes, taken under the station's lock: safe while another thread
    // drives the station through the library.
    struct Counts {
        int azimuth;
        int elevation;
    };
    Counts Snapshot() const;
    // Seizes both motors (or frees them), under the lock.
    void SetStuck(bool stuck);

  private:
    enum class Selected : uint8_t { None, Azimuth, Elevation };

    void Tick();
    void Drive(Motor &motor, uint8_t raise, uint8_t lower, double now, double elapsed);
    void Slew(Motor &motor, bool up, double seconds);
    void DriveSlewing(Motor &motor, bool up, bool down, double now, double elapsed);
    double StationSeconds() const;
    uint8_t Latched(uint16_t port) const;  // PortValue, with the lock already held
    uint8_t Read(uint16_t port);
    void Write(uint16_t port, uint8_t value);
    uint16_t ReadBios(uint16_t offset);
    void Record(PortEvent::Kind kind, uint16_t port, uint16_t value);

    Options options_;
    Selected selected_ = Selected::None;
    std::map<uint16_t, uint8_t> latched_;
    std::array<uint8_t, 256> bios_{};
    std::vector<PortEvent> log_;
    int64_t now_ = 0;
    std::optional<double> lastSeconds_;  // station time of the previous access
    mutable std::mutex mutex_;           // held for each access and each snapshot
};

}  // namespace sim
