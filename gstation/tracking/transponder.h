// A linear transponder's passband and the operator's place on it, in the satellite's frame;
// and the dial follower, which tells the operator's turns of the knob from the echoes of
// the program's own settings. Pure arithmetic: no device, no clock.
//
// The point is a downlink frequency at the satellite. Its uplink at the satellite is the
// matching point of the uplink passband:
//   inverting:      up = UP_LOW + DOWN_HIGH - point    (up + down = UP_LOW + DOWN_HIGH)
//   non-inverting:  up = UP_LOW + point - DOWN_LOW     (up - down = UP_LOW - DOWN_LOW)
// The radio is sent the downlink point shifted by the step's Doppler and the uplink shifted
// the other way, each with its calibration offset added after the Doppler.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace gstation {

struct Transponder {
    double downlinkLow = 0, downlinkHigh = 0;  // Hz at the satellite
    double uplinkLow = 0, uplinkHigh = 0;
    bool inverting = false;

    double middle() const { return (downlinkLow + downlinkHigh) / 2; }
    // The uplink at the satellite matching a downlink point, and the other way round.
    double uplinkFor(double downlinkPoint) const;
    double downlinkFor(double uplinkPoint) const;
    bool contains(double downlinkPoint) const;
};

// "DOWN_LOW-DOWN_HIGH,UP_LOW-UP_HIGH[,inverting]" in MHz (--transponder); nullopt with `why`
// set when the text is wrong.
std::optional<Transponder> parseTransponder(std::string_view text, std::string &why);

// Which VFO is the operator's knob.
enum class Knob : unsigned char { Downlink, Uplink };

// Who keeps the uplink on the point: the program, or the radio's own satellite mode (the
// program then writes only the knob's VFO, with its Doppler, and never the other).
enum class Coupling : unsigned char { Program, Radio };

struct LinearOptions {
    Knob knob = Knob::Downlink;
    Coupling coupling = Coupling::Program;
    bool allowOutside = false;      // let the point leave the passband
    double downlinkOffset = 0;      // Hz, calibration added after the Doppler
    double uplinkOffset = 0;        //
    double tolerance = kTolerance;  // Hz: readings closer than this to a set are no turn
    // A few hertz for rounding plus the radio's tuning step (10 Hz is the coarsest of the
    // families here: the framed family's BCD digits).
    static constexpr double kTolerance = 15.0;
};

// The frequencies a step sends the radio, Hz.
struct LinearFrequencies {
    double downlink = 0, uplink = 0;
    bool writeDownlink = true, writeUplink = true;
};

class DialFollower {
  public:
    DialFollower(const Transponder &transponder, const LinearOptions &options);

    // This step's reading of the knob's VFO (nullopt when the radio did not answer) and what
    // the program last set on it (nullopt: nothing yet, or a set not confirmed). A reading
    // farther than the tolerance from the last set, and from every value set since the last
    // reading that agreed with the radio (a set in flight, or the value a read crossing it
    // still reports), is the operator's turn: the point moves by it. True when it was one.
    bool observe(std::optional<double> reading, std::optional<double> lastSet, double rangeRate);

    // The radio's frequencies for the step's range rate (km/s, positive receding).
    LinearFrequencies frequencies(double rangeRate) const;

    // A value sent to the knob's VFO, confirmed or not: its echo is never a turn.
    void noteSet(double hz);

    double point() const { return point_; }
    int turns() const { return turns_; }
    bool outside() const { return outside_; }  // the point left (or was held at) the edge
    const Transponder &transponder() const { return transponder_; }
    const LinearOptions &options() const { return options_; }

  private:
    void moveTo(double point);
    bool echo(double reading) const;

    Transponder transponder_;
    LinearOptions options_;
    double point_;
    int turns_ = 0;
    bool outside_ = false;
    // The knob's VFO: the value of the last reading in step with the radio and those set
    // since, newest last (bounded).
    std::deque<double> recentSets_;
    static constexpr std::size_t kRecentSets = 16;
};

}  // namespace gstation
