// The POSIX machine: serial ports on termios, the tick clock on CLOCK_MONOTONIC.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "control_block.h"
#include "platform.h"

namespace rig::platform {
namespace {

// ---- device names ----

// COMn is the device named by RIG_COM<n>, else /dev/ttyS<n-1>. Only the port number goes
// into either name.
bool DevicePath(int com, std::array<char, PATH_MAX> &path) {
    std::array<char, 24> variable{};
    std::snprintf(variable.data(), variable.size(), "RIG_COM%d", com);
    const char *configured = std::getenv(variable.data());
    const int length = configured != nullptr
                           ? std::snprintf(path.data(), path.size(), "%s", configured)
                           : std::snprintf(path.data(), path.size(), "/dev/ttyS%d", com - 1);
    return length > 0 && static_cast<std::size_t>(length) < path.size();
}

int16_t OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return kNoSuchPort;
        case EBUSY:
            return kPortInUse;
        default:
            return kDeviceError;
    }
}

// ---- control block ----

struct SpeedCode {
    uint32_t bitsPerSecond;
    speed_t code;
};
constexpr std::array<SpeedCode, 14> kSpeeds = {{
    {110, B110},
    {150, B150},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
}};

// "COMn: speed,P,D,S": a name, a colon, blanks, the speed, parity letter, data and stop bits.
bool ParseDescription(std::string_view text, LineSettings &s) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    text.remove_prefix(colon + 1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    uint32_t speed = 0;
    std::size_t digits = 0;
    while (digits < text.size() && digits < 7 && text[digits] >= '0' && text[digits] <= '9') {
        speed = speed * 10 + static_cast<uint32_t>(text[digits] - '0');
        ++digits;
    }
    text.remove_prefix(digits);
    if (digits == 0 || text.size() != 6 || text[0] != ',' || text[2] != ',' || text[4] != ',') {
        return false;
    }
    const char parity = text[1];
    const char data = text[3];
    const char stop = text[5];
    if (std::string_view("NOEMS").find(parity) == std::string_view::npos) return false;
    if (data < '5' || data > '8' || (stop != '1' && stop != '2')) return false;
    s = {speed, parity, static_cast<uint8_t>(data - '0'), static_cast<uint8_t>(stop - '0')};
    return true;
}

// ---- tick clock ----
// PC timer ticks counted from the monotonic clock's origin. Unlike the BIOS count this one has
// no midnight restart; its 32 bits wrap after about 3.7 years of uptime, which the wait's
// difference comparison rides over.

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t FullTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t counts =
        int64_t{now.tv_sec} * kPitHertz + int64_t{now.tv_nsec} * kPitHertz / kNanosecondsPerSecond;
    return counts / kCountsPerTick;
}

}  // namespace

int16_t OpenComm(const char *portName, int16_t, int16_t) {
    // termios keeps its own queues; the sizes asked for need no counterpart.
    const int com = ComNumberOf(portName);
    std::array<char, PATH_MAX> path{};
    if (com == 0 || !DevicePath(com, path)) return kNoSuchPort;

    const int fd = open(path.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenError(errno);
    int16_t error = 0;
    if (!isatty(fd)) {
        error = kNoSuchPort;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? kPortInUse : kDeviceError;
    } else if (ioctl(fd, TIOCEXCL) != 0) {
        error = kDeviceError;
    } else if (fd > INT16_MAX) {
        error = kDescriptorTooLarge;
    }
    if (error != 0) {
        close(fd);
        return error;
    }
    return static_cast<int16_t>(fd);
}

int16_t BuildCommDcb(const char *description, uint8_t *dcb) {
    LineSettings settings{};
    if (!ParseDescription(std::string_view(description, strnlen(description, 81)), settings)) {
        std::memset(dcb, 0, kDcbSize);
        return -1;
    }
    EncodeDcb(settings, dcb);
    return 0;
}

int16_t SetCommState(int16_t commId, const uint8_t *dcb) {
    LineSettings s{};
    if (!DecodeDcb(dcb, s)) return kCannotApply;
    const SpeedCode *speed = nullptr;
    for (const SpeedCode &candidate : kSpeeds) {
        if (candidate.bitsPerSecond == s.speed) speed = &candidate;
    }
    if (speed == nullptr) return kBadSpeed;
    if (s.dataBits < 5 || s.dataBits > 8) return kBadDataBits;

    termios t{};
    if (tcgetattr(commId, &t) != 0) return kNotOpen;
    // Raw 8-bit line: no echo, no translation, no signals, no flow control of either kind.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.dataBits - 5u] | CLOCAL | CREAD;
    switch (s.parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            break;
        case 'M':
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 'S':
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    // Reads return at once with what has arrived; the library polls.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed->code) != 0 || cfsetospeed(&t, speed->code) != 0) return kBadSpeed;
    if (tcsetattr(commId, TCSANOW, &t) != 0) return kCannotApply;
    return 0;
}

int16_t WriteComm(int16_t commId, const uint8_t *bytes, int16_t count) {
    int16_t written = 0;
    // Bounded: each pass either writes bytes or waits at most kWriteStallMilliseconds for the
    // line to take more; a line that stalls that long, or fails, ends the write.
    while (written < count) {
        const ssize_t n = write(commId, bytes + written, static_cast<std::size_t>(count - written));
        if (n > 0) {
            written = static_cast<int16_t>(written + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd ready{commId, POLLOUT, 0};
            if (poll(&ready, 1, kWriteStallMilliseconds) == 1 && ready.revents == POLLOUT) {
                continue;
            }
        }
        return kDeviceError;
    }
    return written;
}

int16_t ReadComm(int16_t commId, uint8_t *buffer, int16_t maximum) {
    const ssize_t n = read(commId, buffer, static_cast<std::size_t>(maximum));
    if (n < 0) return errno == EAGAIN ? 0 : kDeviceError;
    return static_cast<int16_t>(n);
}

int16_t ReceivedCount(int16_t commId) {
    int waiting = 0;
    if (ioctl(commId, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<int16_t>(waiting > INT16_MAX ? INT16_MAX : waiting);
}

int16_t CloseComm(int16_t commId) {
    if (commId < 0) return kNoSuchPort;
    // Lift the exclusive mode, which would otherwise outlive us and refuse the next open.
    ioctl(commId, TIOCNXCL);
    return close(commId) == 0 ? int16_t{0} : kNoSuchPort;
}

int32_t TickCount() {
    return static_cast<int32_t>(static_cast<uint32_t>(FullTickCount()));
}

void SleepUntilTick(int32_t target) {
    const int64_t now = FullTickCount();
    const int32_t ahead =
        static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(now));
    if (ahead <= 0) return;
    // The first instant whose tick count is the target, rounded up to the nanosecond.
    const int64_t counts = (now + ahead) * kCountsPerTick;
    timespec when{};
    when.tv_sec = static_cast<time_t>(counts / kPitHertz);
    when.tv_nsec = static_cast<long>(
        ((counts % kPitHertz) * kNanosecondsPerSecond + kPitHertz - 1) / kPitHertz);
    if (when.tv_nsec >= kNanosecondsPerSecond) {
        when.tv_sec += 1;
        when.tv_nsec -= kNanosecondsPerSecond;
    }
    // An absolute deadline: a signal that cuts the sleep short just resumes it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

}  // namespace rig::platform
