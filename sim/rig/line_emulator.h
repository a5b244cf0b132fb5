// A device on the far side of a pseudo-terminal: the library opens the slave by name (through
// RIG_COM<n>), the emulator reads and answers on the master from a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rigsim {

using Bytes = std::vector<uint8_t>;

class LineEmulator {
  public:
    LineEmulator();
    virtual ~LineEmulator();
    LineEmulator(const LineEmulator &) = delete;
    LineEmulator &operator=(const LineEmulator &) = delete;

    // Starts the reading thread; derived classes call it at the end of their constructor.
    void Start();
    // Stops the thread; derived classes call it first in their destructor.
    void Stop();

    const std::string &SlavePath() const { return slavePath_; }
    int SlaveFd() const { return slave_; }  // the emulator's own hold on the slave

    // Waits until everything the library wrote has been read and handled (the line has been
    // quiet for 20 ms).
    void Drain();
    // Every byte received so far, in order.
    Bytes Received();
    void ClearReceived();
    // Writes to the library, as the device would.
    void Send(const Bytes &bytes);
    void Send(const std::string &text);
    // Stops answering and closes the master: the device vanishes from the line.
    void Vanish();

  protected:
    // Called on the emulator's thread with each chunk read from the line, under the lock.
    virtual void OnBytes(const Bytes &chunk) = 0;
    std::mutex mutex_;

  private:
    void Run();

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{false};
    Bytes received_;
};

}  // namespace rigsim
