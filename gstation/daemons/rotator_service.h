// The rotator behind the rotctld daemon: every device call serialised, a move of the A/D
// kind (whose point() drives until arrival) carried out on a thread of its own in short legs
// so that reads and stops are served between them, and the azimuths of clients mapped onto
// the rotator's unfolded ones.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "devices/rotator_device.h"

namespace gstation::daemons {

// What clients are told the limits are: a rotator that turns a full circle takes every
// compass azimuth 0 to 360; a narrower one its own range.
RotatorLimits publishedLimits(const RotatorLimits &device);

// The unfolded azimuth inside the limits for a client's azimuth (which may be compass or
// unfolded), the one nearest `near` where there are two; nullopt when none is inside.
std::optional<double> unfoldAzimuth(double azimuth, const RotatorLimits &limits, double near);

class RotatorService {
  public:
    explicit RotatorService(RotatorDevice &device);
    RotatorService(const RotatorService &) = delete;
    RotatorService &operator=(const RotatorService &) = delete;
    ~RotatorService();  // ends a move and stops the motors

    // Takes a target in the published limits. The A/D kind answers at once and moves on its
    // own thread; the others answer once the controller has the position.
    DeviceResult point(Pointing target);
    DeviceResult park();
    // Ends a move at its next check and turns the motors off.
    DeviceResult stop();
    // Where the antenna is: the device's read-back (during an A/D move the one taken
    // between its legs), or for a kind without one the last position commanded (nullopt
    // before any). In published azimuths.
    std::optional<Pointing> position(DeviceResult &why);

    const RotatorLimits &limits() const { return published_; }
    std::string_view kind() const { return kind_; }

    // Ends moves and refuses further ones; safe from a signal handler.
    void cancel() noexcept { device_.cancel(); }

  private:
    void moveLoop();
    // One leg of the move, with the device lock held; false when the move has ended.
    bool driveLeg();
    Pointing published(const Pointing &unfolded) const;
    void noteReading(const std::optional<Pointing> &at);

    RotatorDevice &device_;
    std::string_view kind_;
    RotatorLimits deviceLimits_;
    RotatorLimits published_;
    bool movesInLegs_;

    std::mutex deviceMutex_;  // every call on the device
    std::mutex moveMutex_;    // target_, commanded_, lastReading_, ending_
    std::condition_variable moveWanted_;
    std::optional<Pointing> target_;       // unfolded; the move in progress
    std::optional<Pointing> commanded_;    // unfolded; the last target taken
    std::optional<Pointing> lastReading_;  // unfolded; the read-back between two legs
    bool ending_ = false;
    std::thread mover_;
};

}  // namespace gstation::daemons
