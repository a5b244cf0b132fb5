// From a line to its answer for one daemon: parsing (several commands a line, as Hamlib's
// daemons take them), the command table, the control of the device (one connection at a
// time may change it; every connection may read), and the forms of the answer. A command
// Hamlib knows that the daemon does not serve answers RPRT -11; one Hamlib does not know
// either goes unanswered, as Hamlib's daemons leave it, and ends the line.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string_view>

#include "daemons/hamlib_protocol.h"
#include "daemons/line_server.h"

namespace gstation::daemons {

class CommandDispatcher {
  public:
    // Runs a found command whose argument count is right; may block on the device.
    using Run = std::function<hamlib::Reply(const hamlib::CommandEntry &, const hamlib::Request &)>;

    // answerQuit: whether "q" is answered ("RPRT 0") before the connection closes.
    CommandDispatcher(std::span<const hamlib::CommandEntry> commands, Run run, bool answerQuit);

    LineAnswer handle(int connection, std::string_view line);
    // A connection ended: its control, if it held it, is free again.
    void closed(int connection);

    // The connection holding control, 0 when none does.
    int controlHolder() const;

  private:
    // The reply to one command of a line.
    hamlib::Reply answerOne(int connection, const hamlib::CommandEntry &entry,
                            const hamlib::Request &request);
    // Whether the connection has sent \chk_vfo, this request included.
    bool noteChkVfo(int connection, const hamlib::Request &request);
    // True when the connection holds control or has just taken it.
    bool takeControl(int connection);

    std::span<const hamlib::CommandEntry> commands_;
    Run run_;
    bool answerQuit_;
    mutable std::mutex controlMutex_;  // holder_ and vfoChecked_
    int holder_ = 0;
    std::set<int> vfoChecked_;  // the connections that have sent \chk_vfo
};

}  // namespace gstation::daemons
