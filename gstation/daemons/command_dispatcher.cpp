#include "daemons/command_dispatcher.h"

namespace gstation::daemons {

namespace {

// Hamlib's daemons know no long name for it: "\quit" goes unanswered.
bool isQuit(const hamlib::Request &request) {
    return request.command == "q" || request.command == "Q";
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::span<const hamlib::CommandEntry> commands, Run run,
                                     bool answerQuit)
    : commands_(commands), run_(std::move(run)), answerQuit_(answerQuit) {}

LineAnswer CommandDispatcher::handle(int connection, std::string_view line) {
    // Bytes that are not text are never echoed or parsed.
    if (!hamlib::isText(line)) return {hamlib::formatFailure(hamlib::kProtocol)};
    LineAnswer answer;
    for (hamlib::Request &request : hamlib::parseRequests(line, commands_)) {
        if (isQuit(request)) {
            if (answerQuit_) answer.text += hamlib::formatFailure(hamlib::kOk);
            answer.close = true;
            break;
        }
        const hamlib::CommandEntry *entry = hamlib::findCommand(commands_, request);
        // A command Hamlib's daemons do not know either goes unanswered, as there.
        if (entry == nullptr) break;
        request.vfoChecked = noteChkVfo(connection, request);
        answer.text += hamlib::formatReply(request, entry, answerOne(connection, *entry, request));
    }
    return answer;
}

hamlib::Reply CommandDispatcher::answerOne(int connection, const hamlib::CommandEntry &entry,
                                           const hamlib::Request &request) {
    if (entry.argumentCount == hamlib::kNotServed) {
        return hamlib::Reply::failure(hamlib::kNotAvailable);
    }
    if (static_cast<int>(request.arguments.size()) != entry.argumentCount) {
        return hamlib::Reply::failure(hamlib::kInvalid);
    }
    if (entry.changesDevice && !takeControl(connection)) {
        return hamlib::Reply::failure(hamlib::kRejected);
    }
    return run_(entry, request);
}

bool CommandDispatcher::takeControl(int connection) {
    const std::lock_guard lock(controlMutex_);
    if (holder_ == 0) holder_ = connection;
    return holder_ == connection;
}

void CommandDispatcher::closed(int connection) {
    const std::lock_guard lock(controlMutex_);
    if (holder_ == connection) holder_ = 0;
    vfoChecked_.erase(connection);
}

bool CommandDispatcher::noteChkVfo(int connection, const hamlib::Request &request) {
    const std::lock_guard lock(controlMutex_);
    if (request.command == "chk_vfo") vfoChecked_.insert(connection);
    return vfoChecked_.contains(connection);
}

int CommandDispatcher::controlHolder() const {
    const std::lock_guard lock(controlMutex_);
    return holder_;
}

}  // namespace gstation::daemons
