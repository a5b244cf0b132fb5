// The daemon's line protocol without the network: the command texts the driver sends and
// the reading of their extended-response answers, one line at a time.
//
// An answer in the extended form ("+" before the command) is a header naming the command
// ("get_pos:", "set_pos: 120 45", "stop:"), one "Label: value" line per value, and a last
// line "RPRT n" (0 success, -n the daemon's error). For example "+p" is answered
//     get_pos:
//     Azimuth: 120.00
//     Elevation: 45.00
//     RPRT 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rotctld {

enum class Command { SetPosition, GetPosition, Stop };

// "+P 120 45\n", "+p\n", "+S\n"; the position is only read for SetPosition.
std::string CommandText(Command command, int azimuth = 0, int elevation = 0);

// Takes the lines of one answer and tells when it is complete and what it said.
class AnswerReader {
  public:
    // azimuth and elevation: the set command's arguments, which its header repeats.
    explicit AnswerReader(Command command, int azimuth = 0, int elevation = 0);

    // One line without its newline (a trailing carriage return is allowed). nullopt while
    // the answer needs more lines; then ROTCTLD_OK, ROTCTLD_BAD_ANSWER or the daemon's
    // error as ROTCTLD_DAEMON_ERROR_BASE + n. No line may follow a result.
    std::optional<int> Feed(std::string_view line);

    // The values of a complete answer of ROTCTLD_OK, in the order of the command's labels
    // (azimuth, elevation for GetPosition).
    const std::vector<double> &Values() const { return values_; }

  private:
    std::optional<int> FeedValue(std::string_view line);

    Command command_;
    std::string header_;
    bool headerSeen_ = false;
    std::vector<double> values_;
};

// A value in degrees rounded to the nearest whole degree, halves away from zero; nullopt
// when it is not finite or beyond a million degrees.
std::optional<int32_t> WholeDegrees(double degrees);

}  // namespace rotctld
