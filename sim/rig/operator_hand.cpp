#include "operator_hand.h"

namespace rigsim {

void OperatorHand::SetClock(std::function<double()> now) {
    now_ = std::move(now);
}

void OperatorHand::TurnAt(double at, int vfo, int64_t hz, bool afterSet) {
    turns_.push_back({at, vfo, hz, afterSet, false});
}

void OperatorHand::StaleReadOnce(int vfo) {
    staleNext_[vfo & 1] = true;
}

void OperatorHand::BeforeCommand(const std::function<void(int, int64_t)> &move) {
    if (!now_) return;
    const double t = now_();
    for (Turn &turn : turns_) {
        if (turn.done || turn.afterSet || t < turn.at) continue;
        turn.done = true;
        move(turn.vfo, turn.hz);
    }
}

void OperatorHand::AfterSet(int vfo, uint64_t previous,
                            const std::function<void(int, int64_t)> &move) {
    beforeLastSet_[vfo & 1] = previous;
    if (!now_) return;
    const double t = now_();
    for (Turn &turn : turns_) {
        if (turn.done || !turn.afterSet || turn.vfo != vfo || t < turn.at) continue;
        turn.done = true;
        move(turn.vfo, turn.hz);
    }
}

std::optional<uint64_t> OperatorHand::StaleAnswer(int vfo) {
    if (!staleNext_[vfo & 1] || !beforeLastSet_[vfo & 1]) return std::nullopt;
    staleNext_[vfo & 1] = false;
    ++staleGiven_;
    return beforeLastSet_[vfo & 1];
}

}  // namespace rigsim
