#include "schedule/planner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "elements/utc_time.h"
#include "tracking/pass_plan.h"

namespace gstation {
namespace {

// Rounds of moving a piece's ends for the slew: each moves the pointing the slew is taken
// to, so the ends are settled again a few times (they only ever move inwards).
constexpr int kSlewRounds = 6;
constexpr double kTolerance = 1e-6;  // s: a piece this close to its pass is the whole pass

struct Piece {
    UnixTime start = 0.0, end = 0.0;
    Pointing first{}, last{};
    double slewBefore = 0.0, slewAfter = 0.0;
    bool valid() const { return end > start; }
};

// Candidates in the order they are given their time.
std::vector<std::size_t> planningOrder(const std::vector<CandidatePass> &c) {
    std::vector<std::size_t> order(c.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (c[a].priority != c[b].priority) return c[a].priority > c[b].priority;
        if (c[a].pass.maxElevation != c[b].pass.maxElevation)
            return c[a].pass.maxElevation > c[b].pass.maxElevation;
        if (c[a].pass.aos != c[b].pass.aos) return c[a].pass.aos < c[b].pass.aos;
        return a < b;
    });
    return order;
}

class Planner {
  public:
    Planner(const std::vector<CandidatePass> &c, const PlannerSettings &s)
        : candidates_(c), settings_(s) {}

    SchedulePlan run();

  private:
    void place(std::size_t index);
    Piece fit(const CandidatePass &c, UnixTime lo, UnixTime hi, const PlannedPass *before,
              const PlannedPass *after) const;
    std::string conflicts(UnixTime lo, UnixTime hi) const;

    const std::vector<CandidatePass> &candidates_;
    const PlannerSettings &settings_;
    std::vector<PlannedPass> taken_;  // in time order
    std::vector<LeftOutPass> leftOut_;
};

SchedulePlan Planner::run() {
    for (std::size_t i : planningOrder(candidates_))
        place(i);
    std::sort(leftOut_.begin(), leftOut_.end(),
              [](const LeftOutPass &a, const LeftOutPass &b) { return a.candidate < b.candidate; });
    return {taken_, leftOut_};
}

// The piece of [lo, hi] between two passes taken, its ends moved in for the slews.
Piece Planner::fit(const CandidatePass &c, UnixTime lo, UnixTime hi, const PlannedPass *before,
                   const PlannedPass *after) const {
    Piece p{lo, hi, {}, {}, 0.0, 0.0};
    const RotatorMotion *motion = settings_.rotator ? &*settings_.rotator : nullptr;
    for (int round = 0; round < kSlewRounds && p.valid(); ++round) {
        if (motion) std::tie(p.first, p.last) = windowPointing(c, p.start, p.end, motion->limits);
        if (!motion) break;
        if (before) {
            p.slewBefore = motion->slewTime(before->endPointing, p.first);
            p.start = std::max(p.start, before->end + p.slewBefore);
        } else if (settings_.startPointing) {
            p.slewBefore = motion->slewTime(*settings_.startPointing, p.first);
            p.start = std::max(p.start, settings_.from + p.slewBefore);
        }
        if (after) {
            p.slewAfter = motion->slewTime(p.last, after->startPointing);
            p.end = std::min(p.end, after->start - p.slewAfter);
        }
    }
    // The last round's ends checked against their own pointing: a piece whose slews still do
    // not fit is no piece.
    if (motion && p.valid()) {
        std::tie(p.first, p.last) = windowPointing(c, p.start, p.end, motion->limits);
        bool late = before && p.start + kTolerance <
                                  before->end + motion->slewTime(before->endPointing, p.first);
        bool early = after && p.end - kTolerance >
                                  after->start - motion->slewTime(p.last, after->startPointing);
        if (late || early) p.end = p.start;
    }
    return p;
}

// The passes taken that lie in [lo, hi], for a reason.
std::string Planner::conflicts(UnixTime lo, UnixTime hi) const {
    std::string text;
    for (const PlannedPass &t : taken_) {
        if (t.end < lo - 600 || t.start > hi + 600) continue;
        const CandidatePass &c = candidates_[t.candidate];
        text += fmt::format("{}{} (priority {}, {} to {})", text.empty() ? "" : ", ", c.satellite,
                            c.priority, formatClock(t.start), formatClock(t.end));
    }
    return text.empty() ? "the antenna to get there from where it is" : text;
}

std::string slewNote(const Piece &p) {
    double slew = std::max(p.slewBefore, p.slewAfter);
    return slew > 0 ? fmt::format(" (the slew takes {:.0f} s)", slew) : "";
}

void Planner::place(std::size_t index) {
    const CandidatePass &c = candidates_[index];
    const UnixTime lo = std::max(c.pass.aos, settings_.from), hi = c.pass.los;
    if (hi <= lo) {
        leftOut_.push_back({index, "over before the plan starts"});
        return;
    }
    // Every gap between the passes taken, the one before the first and after the last.
    Piece best;
    std::size_t bestSlot = 0;
    for (std::size_t slot = 0; slot <= taken_.size(); ++slot) {
        const PlannedPass *before = slot > 0 ? &taken_[slot - 1] : nullptr;
        const PlannedPass *after = slot < taken_.size() ? &taken_[slot] : nullptr;
        UnixTime a = before ? std::max(lo, before->end) : lo;
        UnixTime b = after ? std::min(hi, after->start) : hi;
        if (b <= a) continue;
        Piece p = fit(c, a, b, before, after);
        if (p.valid() && (!best.valid() || p.end - p.start > best.end - best.start)) {
            best = p;
            bestSlot = slot;
        }
    }
    const bool whole = best.valid() && best.start <= lo + kTolerance && best.end >= hi - kTolerance;
    if (!whole && !(best.valid() && best.end - best.start >= settings_.minPartial)) {
        std::string why = best.valid()
                              ? fmt::format(
                                    "only {:.0f} s of it is free beside {}{}; the shortest part "
                                    "tracked is {:.0f} s",
                                    best.end - best.start, conflicts(lo, hi), slewNote(best),
                                    settings_.minPartial)
                              : fmt::format("no time is free: it lies under {}", conflicts(lo, hi));
        leftOut_.push_back({index, why});
        return;
    }
    PlannedPass planned{index, best.start, best.end, !whole, best.first, best.last, {}};
    if (!whole) {
        std::vector<std::string> cut;
        if (best.start > lo + kTolerance)
            cut.push_back(fmt::format("starts {:.0f} s late", best.start - lo));
        if (best.end < hi - kTolerance)
            cut.push_back(fmt::format("ends {:.0f} s early", hi - best.end));
        planned.note =
            fmt::format("{} for {}{}", fmt::join(cut, " and "), conflicts(lo, hi), slewNote(best));
    }
    taken_.insert(taken_.begin() + static_cast<std::ptrdiff_t>(bestSlot), planned);
}

}  // namespace

double RotatorMotion::slewTime(const Pointing &from, const Pointing &to) const {
    double az = std::abs(to.azimuth - from.azimuth) / azimuthSpeed;
    double el = std::abs(to.elevation - from.elevation) / elevationSpeed;
    return std::max(az, el) + settle;
}

std::pair<Pointing, Pointing> windowPointing(const CandidatePass &c, UnixTime start, UnixTime end,
                                             const RotatorLimits &limits) {
    std::vector<SkyPoint> part;
    for (const SkyPoint &p : c.track) {
        if (p.time >= start && p.time <= end) part.push_back(p);
    }
    if (part.empty()) {
        // A piece between two points: the nearer one stands for it.
        auto near = std::min_element(c.track.begin(), c.track.end(), [&](auto &a, auto &b) {
            return std::abs(a.time - start) < std::abs(b.time - start);
        });
        if (near == c.track.end()) return {};
        part.push_back(*near);
    }
    PassPlan plan = planPass(part, limits);
    return {plan.start, plan.end};
}

SchedulePlan planSchedule(const std::vector<CandidatePass> &candidates,
                          const PlannerSettings &settings) {
    return Planner(candidates, settings).run();
}

double weightedTime(const SchedulePlan &plan, const std::vector<CandidatePass> &candidates) {
    double total = 0.0;
    for (const PlannedPass &p : plan.planned)
        total += candidates[p.candidate].priority * (p.end - p.start);
    return total;
}

}  // namespace gstation
