#include "daemons/daemon_loop.h"

#include <iostream>
#include <stdexcept>

#include "daemons/hamlib_protocol.h"
#include "devices/stop_on_signals.h"

namespace gstation::daemons {

ListenAddress daemonListenAddress(const std::string &text, uint16_t defaultPort) {
    return listenAddressOption("--listen", text.empty() ? "127.0.0.1" : text, defaultPort);
}

int serveUntilSignalled(std::string_view name, const ListenAddress &address,
                        CommandDispatcher &dispatcher, RotatorDevice *rotator,
                        std::string_view what, const ServerSettings &settings) {
    ServerSettings s = settings;
    if (s.tooLongAnswer.empty()) s.tooLongAnswer = hamlib::formatFailure(hamlib::kProtocol);
    LineServer server(
        [&dispatcher](int c, std::string_view line) { return dispatcher.handle(c, line); },
        [&dispatcher](int c) { dispatcher.closed(c); }, s,
        [&dispatcher](int c) { return dispatcher.controlHolder() == c; });
    std::string why;
    if (!server.listen(address, why)) throw std::runtime_error(why);
    const StopOnSignals signals(
        SignalTargets{nullptr, rotator, [&server] { server.stop(); }, true});
    if (!signals.installed()) {
        std::cerr << "gstation " << name << ": warning: " << signals.problem()
                  << "; Ctrl-C and SIGTERM will not stop it cleanly\n";
    }
    if (!isLoopback(address.host)) {
        std::cerr << "gstation " << name << ": warning: listening on " << address.host
                  << ": anyone who reaches this port can command the station's " << what << "\n";
    }
    std::cout << "gstation " << name << ": listening on "
              << formatAddress(address.host, server.port()) << " (" << what << ")" << std::endl;
    server.run();
    std::cout << "gstation " << name << ": stopped" << std::endl;
    return 0;
}

}  // namespace gstation::daemons
