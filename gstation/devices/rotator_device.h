// One antenna rotator, whatever drives it: the A/D interface of librotator, a FODTRACK or an
// IF100 controller on a parallel port, or a rotor behind libazelgate.
//
// Angles. Azimuth is in degrees clockwise from north, elevation in degrees above the horizon.
// An azimuth is "unfolded": a rotator whose travel runs from the south end stop through north
// to the south end stop again takes 180 to 540, one with 90 degrees of overlap 180 to 630, and
// 450 then names the same compass direction as 90 reached the long way round. limits() says
// which values a rotator takes; the planner picks the one inside them. Elevation may go past
// 90 (to 180) on rotators that can flip over.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "devices/device_result.h"

namespace gstation {

struct Pointing {
    double azimuth = 0.0;    // deg, unfolded (see above)
    double elevation = 0.0;  // deg
};

struct RotatorLimits {
    double minAzimuth = 0.0, maxAzimuth = 360.0;     // may span more than 360 (an overlap)
    double minElevation = 0.0, maxElevation = 90.0;  // up to 180 where the rotator flips

    bool contains(const Pointing &p) const {
        return p.azimuth >= minAzimuth && p.azimuth <= maxAzimuth && p.elevation >= minElevation &&
               p.elevation <= maxElevation;
    }
    // The nearest position inside the limits (each axis clamped on its own).
    Pointing clamp(const Pointing &p) const;
};

// Calls on one device must not overlap (the libraries' calls on one record never may); a
// caller that serves several clients serialises them. cancel() is the one exception.
class RotatorDevice {
  public:
    virtual ~RotatorDevice();  // stops the motors where the kind can, releases the device

    // "ad", "fodtrack", "if100", "rotor" or "rotctld".
    virtual std::string_view kind() const = 0;
    virtual RotatorLimits limits() const = 0;
    // The smallest change of angle the device can carry, deg (an 8-bit A/D count is 1.41).
    virtual double resolution() const = 0;
    // Where park() points: from the configuration, else north at elevation 0.
    virtual Pointing parkPosition() const = 0;

    // Commands a position inside limits(); a target outside them is refused (OutOfLimits)
    // and nothing moves. The A/D kind drives the motors itself and returns once both axes
    // have arrived, stalled or been cancelled (bounded: gives up on an axis that makes no
    // progress for 5 s); the other kinds return once the controller has the position and
    // move on their own.
    virtual DeviceResult point(const Pointing &target) = 0;
    // To parkPosition(); a rotator behind rotctld may use the daemon's own park command.
    virtual DeviceResult park() { return point(parkPosition()); }

    // Where the antenna is, as the device reports it; nullopt where the kind cannot read
    // back (fodtrack, if100) or the device did not answer.
    virtual bool canReadBack() const = 0;
    virtual std::optional<Pointing> readBack() = 0;
    // Why the last readBack() gave nullopt when the device answered with something that is
    // no reading (a position outside its range, an empty bus); empty otherwise.
    const std::string &readBackProblem() const { return readBackProblem_; }

    // Motors off: direction byte 0 for the A/D interface; the rotor told to stay where it
    // reports itself. NotAvailable for fodtrack and if100, which have no stop command (the
    // controller drives to the last position it was sent; the IF100 line that ENABLEIF100
    // switches on while the device is open goes off when it is closed).
    virtual DeviceResult stop() = 0;

    // Ends a point() in progress at its next check (the A/D kind drives in legs of a few
    // degrees and looks between them), with the motors stopped, and refuses later point()
    // calls with Cancelled until clearCancel(). Safe from a signal handler and any thread.
    void cancel() noexcept { cancelled_.store(true); }
    void clearCancel() noexcept { cancelled_.store(false); }
    bool cancelled() const noexcept { return cancelled_.load(); }

  protected:
    void setReadBackProblem(std::string why) { readBackProblem_ = std::move(why); }

  private:
    std::atomic<bool> cancelled_{false};
    std::string readBackProblem_;
};

}  // namespace gstation
