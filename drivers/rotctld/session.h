// The driver's one connection to the daemon and the exchange of a command and its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "answers.h"

namespace rotctld {

// Bounded waits: the connect (name lookup included), and an answer from the sending of
// its command.
inline constexpr std::chrono::milliseconds kConnectBound{1000};
inline constexpr std::chrono::milliseconds kAnswerBound{1000};

class Session {
  public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session();

    int Open();                                             // message 2
    int Close();                                            // message 3
    int SetPosition(intptr_t azimuth, intptr_t elevation);  // message 4
    int GetPosition(int32_t *azimuth, int32_t *elevation);  // messages 5 and 6

  private:
    // Keeps a live connection or makes a new one: ROTCTLD_OK or the failure.
    int EnsureConnected();
    // Sends the command and reads its whole answer; drops the connection on any failure
    // but the daemon's own error.
    int Exchange(Command command, AnswerReader &reader, int azimuth = 0, int elevation = 0);
    // The next line of the answer, without its newline: ROTCTLD_OK or the failure.
    int ReadLine(std::string &line, std::chrono::steady_clock::time_point deadline,
                 bool answerStarted);
    void Drop();

    int descriptor_ = -1;
    std::string pending_;  // received bytes not yet taken as lines
};

}  // namespace rotctld
