// The service's messages and its word to systemd. When standard output is not a terminal
// (under systemd it is the journal) each line starts with its priority, "<3>" to "<7>", as
// the journal reads them; on a terminal the lines are plain.
#pragma once

#include <ostream>
#include <string_view>

namespace gstation {

enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

class ServiceLog {
  public:
    ServiceLog(std::ostream &out, bool priorities) : out_(out), priorities_(priorities) {}
    // One line: the text escaped, flushed at once.
    void line(LogPriority priority, std::string_view text);

  private:
    std::ostream &out_;
    bool priorities_;
};

// Tells systemd of the service's state ("READY=1", "WATCHDOG=1", "STOPPING=1",
// "STATUS=..."): through libsystemd's sd_notify where the program was built with it, else by
// the same datagram to $NOTIFY_SOCKET. Nothing without a notification socket.
void notifyService(std::string_view state);

// Seconds between the watchdog's notifications: half of $WATCHDOG_USEC; 0 without a watchdog.
double watchdogInterval();

}  // namespace gstation
