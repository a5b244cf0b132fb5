#include "daemons/command_dispatcher.h"

namespace gstation::daemons {

namespace {

bool isQuit(const hamlib::Request &request) {
    return request.command == "q" || request.command == "Q" || request.command == "quit";
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::span<const hamlib::CommandEntry> commands, Run run,
                                     bool answerQuit)
    : commands_(commands), run_(std::move(run)), answerQuit_(answerQuit) {}

LineAnswer CommandDispatcher::handle(int connection, std::string_view line) {
    // Bytes that are not text are never echoed or parsed.
    if (!hamlib::isText(line)) return {hamlib::formatFailure(hamlib::kProtocol)};
    const std::optional<hamlib::Request> request = hamlib::parseRequest(line);
    if (!request) return {};
    if (isQuit(*request)) return {answerQuit_ ? hamlib::formatFailure(hamlib::kOk) : "", true};
    const hamlib::CommandEntry *entry = hamlib::findCommand(commands_, *request);
    hamlib::Reply reply;
    if (entry == nullptr) {
        reply = hamlib::Reply::failure(hamlib::kNotAvailable);
    } else if (static_cast<int>(request->arguments.size()) != entry->argumentCount) {
        reply = hamlib::Reply::failure(hamlib::kInvalid);
    } else if (entry->changesDevice && !takeControl(connection)) {
        reply = hamlib::Reply::failure(hamlib::kRejected);
    } else {
        reply = run_(*entry, *request);
    }
    return {hamlib::formatReply(*request, entry, reply)};
}

bool CommandDispatcher::takeControl(int connection) {
    const std::lock_guard lock(controlMutex_);
    if (holder_ == 0) holder_ = connection;
    return holder_ == connection;
}

void CommandDispatcher::closed(int connection) {
    const std::lock_guard lock(controlMutex_);
    if (holder_ == connection) holder_ = 0;
}

int CommandDispatcher::controlHolder() const {
    const std::lock_guard lock(controlMutex_);
    return holder_;
}

}  // namespace gstation::daemons
