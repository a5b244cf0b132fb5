/*
 * Runs each rotor message as one command and answer over a TCP connection that is kept between
 * messages. The public calls check their arguments and go through Exchange, which connects if
 * needed, sends the command and passes lines from ReadLine to an AnswerReader until it gives a
 * result. The descriptor and pending_ belong together: bytes left from one connection must not be
 * read as part of the next, so Drop resets both. There is no locking here; calls on one Session
 * must not overlap.
 */
#include "session.h"

#include "network.h"
#include "rotctld_driver.h"

namespace rotctld {

namespace {

// An answer has a header, at most two values and the report; more lines are garbage.
constexpr int kMostAnswerLines = 4;

// The ranges rotor_driver.h gives for a set position, in whole degrees.
constexpr intptr_t kMaxAzimuth = 360;
constexpr intptr_t kMaxElevation = 180;

// The driver's own failure codes lie below the base, so a result above it, such as 108, came from
// the daemon's report.
bool IsDaemonError(int result) {
    return result > ROTCTLD_DAEMON_ERROR_BASE;
}

}  // namespace

Session::~Session() {
    Drop();
}

void Session::Drop() {
    if (descriptor_ >= 0) net::Disconnect(descriptor_);
    descriptor_ = -1;
    pending_.clear();
}

int Session::EnsureConnected() {
    // Unread bytes between answers mean the stream is out of step, and an end of stream
    // means the daemon went away: either way start afresh.
    if (descriptor_ >= 0 && pending_.empty() && net::IsIdle(descriptor_)) return ROTCTLD_OK;
    // Closes the old descriptor before it is overwritten below. If the setting is bad or the
    // connect fails, descriptor_ ends up as -1 and the next message tries again.
    Drop();
    const std::optional<DaemonAddress> address = DaemonAddressFromEnvironment();
    if (!address) return ROTCTLD_BAD_SETTING;
    const net::Connection connection = net::Connect(*address, net::Clock::now() + kConnectBound);
    descriptor_ = connection.descriptor;
    return connection.result;
}

int Session::ReadLine(std::string &line, net::Deadline deadline, bool answerStarted) {
    for (;;) {
        const std::size_t end = pending_.find('\n');
        // A newline at index 256 ends a line of exactly the 256 bytes allowed. Bytes after the
        // newline stay in pending_ for the next call, as one receive may bring several lines.
        if (end != std::string::npos && end <= ROTCTLD_MAX_LINE) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return ROTCTLD_OK;
        }
        if (pending_.size() > ROTCTLD_MAX_LINE) return ROTCTLD_LINE_TOO_LONG;
        const bool started = answerStarted || !pending_.empty();
        // Leaves space for the longest line plus its newline. At most 256 bytes are pending here,
        // so room is at least 1.
        const std::size_t room = ROTCTLD_MAX_LINE + 1 - pending_.size();
        switch (net::ReceiveSome(descriptor_, pending_, room, deadline)) {
            case net::Received::Data:
                break;
            case net::Received::TimedOut:
                return started ? ROTCTLD_PARTIAL_ANSWER : ROTCTLD_NO_ANSWER;
            case net::Received::Closed:
            case net::Received::Broken:
                return ROTCTLD_DISCONNECTED;
        }
    }
}

// The reader must be new and built with the same command and position, as it checks the header
// against them.
int Session::Exchange(Command command, AnswerReader &reader, int azimuth, int elevation) {
    int result = EnsureConnected();
    if (result != ROTCTLD_OK) return result;
    // One deadline covers the sending and all the lines, so a daemon that trickles its answer
    // cannot extend the wait.
    const net::Deadline deadline = net::Clock::now() + kAnswerBound;
    result = net::SendAll(descriptor_, CommandText(command, azimuth, elevation), deadline);
    // Bounded: an answer of more lines than the protocol gives is garbage.
    for (int lines = 0; result == ROTCTLD_OK; ++lines) {
        std::string line;
        result = ReadLine(line, deadline, lines > 0);
        if (result != ROTCTLD_OK) break;
        if (lines == kMostAnswerLines) {
            result = ROTCTLD_BAD_ANSWER;
            break;
        }
        const std::optional<int> answer = reader.Feed(line);
        if (answer) {
            result = *answer;
            // The answer was read through its report line, so the connection is still in step and
            // is kept, even after a refusal.
            if (result == ROTCTLD_OK || IsDaemonError(result)) return result;
        }
    }
    Drop();
    return result;
}

int Session::Open() {
    return EnsureConnected();
}

int Session::Close() {
    AnswerReader reader(Command::Stop);
    const int result = Exchange(Command::Stop, reader);
    // Exchange keeps the connection after a good answer or a refusal, so closing it is left to
    // this call.
    Drop();
    return result;
}

int Session::SetPosition(intptr_t azimuth, intptr_t elevation) {
    // The test is made at full intptr_t width, before the casts to int could cut a large value
    // down into the range.
    if (azimuth < 0 || azimuth > kMaxAzimuth || elevation < 0 || elevation > kMaxElevation) {
        return ROTCTLD_BAD_POSITION;
    }
    const int az = static_cast<int>(azimuth);
    const int el = static_cast<int>(elevation);
    AnswerReader reader(Command::SetPosition, az, el);
    return Exchange(Command::SetPosition, reader, az, el);
}

int Session::GetPosition(int32_t *azimuth, int32_t *elevation) {
    if (azimuth == nullptr || elevation == nullptr) return ROTCTLD_NULL_VALUE;
    AnswerReader reader(Command::GetPosition);
    const int result = Exchange(Command::GetPosition, reader);
    if (result != ROTCTLD_OK) return result;
    // Both indexes exist: the reader gives ROTCTLD_OK for GetPosition only after two values.
    const std::optional<int32_t> az = WholeDegrees(reader.Values()[0]);
    const std::optional<int32_t> el = WholeDegrees(reader.Values()[1]);
    // Both values are converted before either is stored, so a failure leaves the caller's
    // variables untouched.
    if (!az || !el) return ROTCTLD_BAD_ANSWER;
    *azimuth = *az;
    *elevation = *el;
    return ROTCTLD_OK;
}

}  // namespace rotctld
