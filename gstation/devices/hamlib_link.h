// A connection to one of Hamlib's network daemons (rigctld, rotctld, or ours), spoken as
// Hamlib's own network clients speak it: "\dump_state" read first, then one command a line.
// Every command goes in the extended form ("+\set_freq 145800000"), whose answer names the
// command, labels each value and always ends in "RPRT n", so that an answer is known to be
// complete and to be the answer to this command.
//
// Bounded: an answer must be complete within the answer bound (about 1 s) and stay within
// 64 lines of 4 KiB; anything else (silence, garbage, a closed connection) ends the
// connection. The next command after a failure connects again (at most once a second), and
// reads \dump_state again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device_result.h"

namespace gstation {

// The ports Hamlib's daemons listen on by default.
inline constexpr std::uint16_t kRigctldPort = 4532;
inline constexpr std::uint16_t kRotctldPort = 4533;

// Where a daemon listens: a name, an IPv4 literal or an IPv6 literal (without brackets).
struct DaemonAddress {
    std::string host = "localhost";
    std::uint16_t port = 0;
};

// "HOST:PORT" or "[V6]:PORT" for messages.
std::string describeAddress(const DaemonAddress &address);

// The name of a Hamlib result code (given positive or negative): 11 is "function not
// available"; an unknown code "error n".
std::string_view hamlibErrorName(int code);

// What a device result is for a daemon's code: 0 success, 11 and 4 NotAvailable, 5
// NotAnswering, 1 and 17 OutOfLimits, anything else Failed; the message names the code
// ("rigctld 127.0.0.1:4532: RPRT -11 (function not available)").
DeviceResult daemonResult(int code, std::string_view who);

// The answer to one command.
struct DaemonAnswer {
    int code = 0;                     // the RPRT code, positive (0 is success)
    std::vector<std::string> values;  // each labelled value, its label taken off
};

class HamlibLink {
  public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kAnswerBound{1000};
    static constexpr Milliseconds kRetryAfter{1000};

    // `name` says what it is in messages ("rigctld", "rotctld").
    HamlibLink(std::string name, DaemonAddress address, Milliseconds answerBound = kAnswerBound);
    ~HamlibLink();
    HamlibLink(const HamlibLink &) = delete;
    HamlibLink &operator=(const HamlibLink &) = delete;

    // Connects and reads \dump_state (and for rigctld \chk_vfo first, as Hamlib's client
    // does); false with `why` set when that fails.
    bool open(std::string &why);

    // The lines of the last \dump_state, "done" left out.
    const std::vector<std::string> &dumpState() const { return dumpState_; }
    // Whether the daemon asked for a VFO before each command's arguments (rigctld -o).
    bool vfoMode() const { return vfoMode_; }
    // How many times a connection was made: what the daemon was told on an earlier one
    // (split on, say) is not known to a daemon that was restarted since.
    unsigned connections() const { return connections_; }

    // Sends one command (its long name and arguments) and reads its answer. nullopt when
    // the daemon could not be reached or its answer was incomplete or not the command's;
    // lastFailure() then says why, and the connection has been closed.
    std::optional<DaemonAnswer> ask(std::string_view command,
                                    const std::vector<std::string> &arguments = {});

    // Why the last ask() failed: "rigctld 127.0.0.1:4532: no answer within 1 s".
    const std::string &lastFailure() const { return failure_; }
    // A result for the last ask()'s failure: NotAnswering with lastFailure() as the message.
    DeviceResult failed() const;
    // The device result of an answer, naming this daemon.
    DeviceResult result(const DaemonAnswer &answer) const;
    const std::string &who() const { return who_; }

  private:
    bool connectOnce(std::string &why);
    bool readDumpState(std::string &why);
    bool readChkVfo(std::string &why);
    bool sendLine(const std::string &line);
    // The next line without its end, within the deadline; nullopt otherwise.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline);
    std::optional<DaemonAnswer> fail(std::string why);
    void disconnect();

    std::string name_, who_;
    DaemonAddress address_;
    Milliseconds answerBound_;
    int socket_ = -1;
    std::string pending_;
    std::vector<std::string> dumpState_;
    bool vfoMode_ = false;
    unsigned connections_ = 0;
    std::string failure_;
    std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
};

}  // namespace gstation
