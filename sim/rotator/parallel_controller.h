// An external rotator controller on a parallel port, behind librotator's port-access hook:
// it decodes what the FODTRACK or IF100 transfers put on the data and control registers back
// into angles, and moves its antenna towards them at a fixed rate, between end stops.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "rotator.h"

namespace sim {

class ParallelController {
  public:
    enum class Protocol : uint8_t { Fodtrack, If100 };

    // Angles in the controller's own terms: azimuth unfolded from the south end stop, 180
    // to 540; elevation 0 to 180.
    struct Angles {
        double azimuth;
        double elevation;
    };

    struct Options {
        Protocol protocol = Protocol::Fodtrack;
        uint16_t basePort = 0x378;  // data register; the control register is basePort + 2
        double azimuthRate = 6.0;   // deg per second of `clock`
        double elevationRate = 3.0;
        Angles start{360.0, 0.0};
        std::function<double()> clock{};  // seconds; required for the antenna to move
    };

    explicit ParallelController(const Options &options);

    // The functions to pass to ROTATORSETPORTACCESS; the context is this controller.
    RotatorPortAccess Access();

    // The last complete command decoded; nullopt before the first.
    std::optional<Angles> Target() const;
    int CommandsDecoded() const;
    // Where the antenna points now, moving towards the target since the last look.
    Angles Antenna();
    // The last value written to the control register (IF100: 1 enabled, 0 disabled).
    uint8_t ControlValue() const;

  private:
    void Write(uint16_t port, uint8_t value);
    void WriteFodtrack(uint16_t port, uint8_t value);
    void WriteIf100(uint16_t port, uint8_t value);
    void Decoded(Angles angles);
    void Move();

    Options options_;
    mutable std::mutex mutex_;
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    std::optional<uint8_t> fodtrackAzimuth_;  // the azimuth byte, until the elevation follows
    uint16_t word_ = 0;                       // IF100 bits shifted in so far
    int bits_ = 0;
    std::optional<Angles> target_;
    int decoded_ = 0;
    Angles antenna_;
    std::optional<double> lastMove_;
};

}  // namespace sim
