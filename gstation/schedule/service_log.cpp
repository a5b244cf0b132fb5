#include "schedule/service_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "reports/text_safety.h"

#ifdef GS_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace gstation {

void ServiceLog::line(LogPriority priority, std::string_view text) {
    if (priorities_) out_ << '<' << static_cast<int>(priority) << '>';
    out_ << terminalSafe(std::string(text)) << std::endl;
}

void notifyService(std::string_view state) {
#ifdef GS_HAVE_LIBSYSTEMD
    sd_notify(0, std::string(state).c_str());
#else
    const char *socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t length = std::strlen(socketPath);
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    (void)sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&address), size);
    close(fd);
#endif
}

double watchdogInterval() {
    const char *usec = std::getenv("WATCHDOG_USEC");
    if (!usec || !*usec) return 0.0;
    char *end = nullptr;
    double value = std::strtod(usec, &end);
    if (end == usec || !(value > 0)) return 0.0;
    return value / 2e6;
}

}  // namespace gstation
