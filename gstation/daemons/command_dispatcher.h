// From a line to its answer for one daemon: parsing, the command table, the control of the
// device (one connection at a time may change it; every connection may read), and the
// forms of the answer.
#pragma once

#include <functional>
#include <mutex>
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
    // True when the connection holds control or has just taken it.
    bool takeControl(int connection);

    std::span<const hamlib::CommandEntry> commands_;
    Run run_;
    bool answerQuit_;
    mutable std::mutex controlMutex_;
    int holder_ = 0;
};

}  // namespace gstation::daemons
