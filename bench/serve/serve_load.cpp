// The dashboard under idle, slow and oversized clients, measured from outside over loopback:
// how long a request from another client takes while the others hold their connections, and
// how much memory the server needs for a request of a huge header.
//
//   serve_load PORT [--idle N] [--slow N] [--requests N] [--big-header MB --pid PID]
//
// The idle connections come from 127.0.1.x and the slow ones from 127.0.2.x, 50 to an
// address, so that a limit per address does not simply refuse them; the measured client
// comes from 127.0.0.2. Every wait is bounded: a request that takes over 60 s counts as
// 60 s, and the program ends by itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPerAddress = 50;

// A connection from `source`; with `wait`, bounded by 60 s for the server to take it, else
// left half-open for the server's kernel to finish (as a crowd of clients would).
int connectFrom(const char *source, int port, bool wait = true) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        close(s);
        return -1;
    }
    pollfd p{s, POLLOUT, 0};
    if (!wait) return s;
    if (poll(&p, 1, 60000) <= 0) {
        close(s);
        return -1;
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    return s;
}

std::vector<int> openMany(int count, int subnet, int port) {
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const std::string source =
            "127.0." + std::to_string(subnet) + "." + std::to_string(1 + i / kPerAddress);
        const int s = connectFrom(source.c_str(), port, false);
        if (s >= 0) sockets.push_back(s);
    }
    return sockets;
}

// One GET of /api/now from 127.0.0.2 on a new connection; the time to the end of the answer
// (or to the close), bounded by 60 s. `status` is the answer's status, 0 for none.
double timedRequest(int port, int &status) {
    const Clock::time_point start = Clock::now();
    status = 0;
    const int s = connectFrom("127.0.0.2", port);
    if (s < 0) return 60.0;
    const std::string request =
        "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    while (Clock::now() - start < 60s) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[8192];
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(s);
    if (answer.starts_with("HTTP/1.1 ")) status = std::atoi(answer.c_str() + 9);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakKilobytes(int pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Sends a request whose header is `megabytes` of short lines, each well under any line limit,
// as fast as the server takes it; stops when the server closes or answers.
void bigHeader(int port, int megabytes) {
    const int s = connectFrom("127.0.0.3", port);
    if (s < 0) return;
    std::string start = "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    send(s, start.data(), start.size(), MSG_NOSIGNAL);
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    const Clock::time_point begin = Clock::now();
    long sent = 0;
    while (sent < megabytes * 1000000L && Clock::now() - begin < 120s) {
        const ssize_t n = send(s, lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += n;
    }
    std::printf("big header: %.1f MB sent before the server stopped taking it\n",
                static_cast<double>(sent) / 1e6);
    char buffer[512] = "";
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 5000) > 0 && recv(s, buffer, sizeof buffer - 1, 0) > 0)
        std::printf("big header: answered \"%.*s\"\n", static_cast<int>(std::strcspn(buffer, "\r")),
                    buffer);
    close(s);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: serve_load PORT [--idle N] [--slow N] [--requests N] "
                     "[--big-header MB --pid PID]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    const int port = std::atoi(argv[1]);
    int idle = 1000, slow = 50, requests = 20, big = 0, pid = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--idle") idle = value;
        if (option == "--slow") slow = value;
        if (option == "--requests") requests = value;
        if (option == "--big-header") big = value;
        if (option == "--pid") pid = value;
    }
    if (big > 0) {
        if (pid > 0) std::printf("server RSS before: %ld kB\n", peakKilobytes(pid, "VmRSS:"));
        bigHeader(port, big);
        if (pid > 0) {
            std::printf("server RSS after: %ld kB, peak %ld kB\n", peakKilobytes(pid, "VmRSS:"),
                        peakKilobytes(pid, "VmHWM:"));
        }
        return 0;
    }
    std::vector<int> idles = openMany(idle, 1, port);
    std::vector<int> slows = openMany(slow, 2, port);
    std::printf("%zu idle and %zu slow connections open\n", idles.size(), slows.size());
    for (int s : slows)
        send(s, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
    std::vector<double> times;
    int answered = 0;
    for (int r = 0; r < requests; ++r) {
        // The slow clients drip one byte of a header line each between two requests.
        for (int s : slows)
            send(s, "x", 1, MSG_NOSIGNAL);
        int status = 0;
        times.push_back(timedRequest(port, status));
        std::printf("request %d: status %d after %.1f ms\n", r + 1, status, 1000 * times.back());
        if (status == 200) ++answered;
        std::this_thread::sleep_for(100ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%d of %d requests answered 200; median %.1f ms, slowest %.1f ms\n", answered,
                requests, 1000 * times[times.size() / 2], 1000 * times.back());
    for (int s : idles)
        close(s);
    for (int s : slows)
        close(s);
    return 0;
}
