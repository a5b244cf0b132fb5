#include "operator_hand.h"

namespace rigsim {

void OperatorHand::SetClock(std::function<double()> now) {
    now_ = std::move(now);
}

void OperatorHand::TurnAt(double at, int vfo, int64_t hz, bool afterSet) {
    turns_.push_back({at, vfo, hz, afterSet ? When::AfterSet : When::AnyCommand, false});
}

void OperatorHand::TurnBeforeRead(double at, int vfo, int64_t hz) {
    turns_.push_back({at, vfo, hz, When::BeforeRead, false});
}

void OperatorHand::StaleReadOnce(int vfo) {
    staleNext_[vfo & 1] = true;
}

void OperatorHand::BeforeCommand(const std::function<void(int, int64_t)> &move,
                                 std::optional<int> readOf) {
    if (!now_) return;
    const double t = now_();
    for (Turn &turn : turns_) {
        const bool now =
            turn.when == When::AnyCommand || (turn.when == When::BeforeRead && readOf == turn.vfo);
        if (turn.done || !now || t < turn.at) continue;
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
        if (turn.done || turn.when != When::AfterSet || turn.vfo != vfo || t < turn.at) continue;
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
