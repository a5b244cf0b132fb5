#include "line_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace rigsim {

LineEmulator::LineEmulator() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

LineEmulator::~LineEmulator() {
    Stop();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void LineEmulator::Start() {
    thread_ = std::thread([this] { Run(); });
}

void LineEmulator::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void LineEmulator::Run() {
    // Runs until Stop; each pass waits at most 5 ms for input.
    while (!stop_) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 5) <= 0) continue;
        busy_ = true;
        uint8_t buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            const Bytes chunk(buffer, buffer + n);
            received_.insert(received_.end(), chunk.begin(), chunk.end());
            OnBytes(chunk);
        }
        busy_ = false;
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LineEmulator::Drain() {
    // The pty hands bytes on asynchronously, so an empty master queue alone proves nothing:
    // wait (two seconds at the most) for the line to stay quiet for 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t seen = SIZE_MAX;
    int quietPasses = 0;
    while (quietPasses < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int waiting = 0;
        ioctl(master_, FIONREAD, &waiting);
        std::size_t now = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now = received_.size();
        }
        quietPasses = waiting == 0 && !busy_ && now == seen ? quietPasses + 1 : 0;
        seen = now;
    }
}

Bytes LineEmulator::Received() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void LineEmulator::ClearReceived() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

void LineEmulator::Send(const Bytes &bytes) {
    std::size_t done = 0;
    // Bounded by the deadline: a library that never reads cannot hold the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void LineEmulator::Send(const std::string &text) {
    Send(Bytes(text.begin(), text.end()));
}

void LineEmulator::Vanish() {
    Stop();
    close(master_);
    master_ = -1;
}

}  // namespace rigsim
