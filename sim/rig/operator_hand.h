// A simulated operator's hand on a transceiver emulator's dial: turns of a VFO at given
// instants of a simulated clock, applied when the emulator next hears a command, so that no
// turn depends on the wall clock. A turn may also land right after a setting of its VFO, while
// the setting's answer is still on its way; and a read may be answered with the frequency
// from before the last setting, as a read crossing a setting in flight would be.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rigsim {

class OperatorHand {
  public:
    // The simulated present, asked from the emulator's thread: it must be safe to call there.
    void SetClock(std::function<double()> now);
    // At the first command heard once the clock reached `at`, VFO 0 (A) or 1 (B) moves by
    // `hz`; with afterSet, at the first setting of that VFO from then on, right after it.
    void TurnAt(double at, int vfo, int64_t hz, bool afterSet = false);
    // The same, at the first read of that VFO once the clock reached `at`: a turn no setting
    // can overwrite before the program has seen it (for a clock that runs on during a step).
    void TurnBeforeRead(double at, int vfo, int64_t hz);
    // The next read of the VFO answers the frequency from before its last setting.
    void StaleReadOnce(int vfo);

    // For the emulator, under its lock. The moves due before a command (a read of VFO
    // `readOf`, or another), by VFO.
    void BeforeCommand(const std::function<void(int vfo, int64_t hz)> &move,
                       std::optional<int> readOf);
    // After a setting of `vfo` from `previous`: the moves due now.
    void AfterSet(int vfo, uint64_t previous, const std::function<void(int, int64_t)> &move);
    // The stale answer of a read of `vfo`, once, when one was asked for.
    std::optional<uint64_t> StaleAnswer(int vfo);
    // How many stale answers were given.
    int StaleAnswersGiven() const { return staleGiven_; }

  private:
    enum class When : unsigned char { AnyCommand, BeforeRead, AfterSet };
    struct Turn {
        double at;
        int vfo;
        int64_t hz;
        When when;
        bool done;
    };
    std::function<double()> now_;
    std::vector<Turn> turns_;
    bool staleNext_[2] = {false, false};
    std::optional<uint64_t> beforeLastSet_[2];
    int staleGiven_ = 0;
};

}  // namespace rigsim
