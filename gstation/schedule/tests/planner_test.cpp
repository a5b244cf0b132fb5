// The planner on passes made by hand (each case the situation it settles), then on random
// seeded cases against the best plan a search of every order and cut finds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "elements/catalogue.h"
#include "schedule/planner.h"
#include "schedule/schedule.h"
#include "schedule/schedule_output.h"

namespace gstation {
namespace {

// A pass from `aos` to `los`, its azimuth moving evenly from `fromAz` to `toAz`, its
// elevation up to `maxEl` at the middle; points every 10 s.
CandidatePass makePass(std::size_t wish, int priority, UnixTime aos, UnixTime los, double maxEl,
                       double fromAz = 10.0, double toAz = 170.0) {
    CandidatePass c;
    c.wish = wish;
    c.satellite = fmt::format("SAT{}", wish);
    c.priority = priority;
    c.pass.aos = aos;
    c.pass.los = los;
    c.pass.tca = (aos + los) / 2;
    c.pass.maxElevation = maxEl;
    for (UnixTime t = aos; t <= los + 1e-9; t += 10.0) {
        double f = (t - aos) / (los - aos);
        c.track.push_back({t, fromAz + f * (toAz - fromAz), maxEl * std::sin(M_PI * f)});
    }
    return c;
}

PlannerSettings settingsWithRotator(UnixTime from = 0.0) {
    PlannerSettings s;
    s.from = from;
    s.minPartial = 120.0;
    s.rotator = RotatorMotion{};  // 0-360, 0-90, 6 and 3 deg/s, 5 s to settle
    return s;
}

const PlannedPass *find(const SchedulePlan &plan, std::size_t candidate) {
    for (const PlannedPass &p : plan.planned) {
        if (p.candidate == candidate) return &p;
    }
    return nullptr;
}

std::string reasonOf(const SchedulePlan &plan, std::size_t candidate) {
    for (const LeftOutPass &l : plan.leftOut) {
        if (l.candidate == candidate) return l.reason;
    }
    return "";
}

// Every plan must keep to its passes and leave each slew its time.
void expectFeasible(const SchedulePlan &plan, const std::vector<CandidatePass> &c,
                    const PlannerSettings &s) {
    for (std::size_t i = 0; i < plan.planned.size(); ++i) {
        const PlannedPass &p = plan.planned[i];
        EXPECT_GE(p.start, std::max(c[p.candidate].pass.aos, s.from) - 1e-6);
        EXPECT_LE(p.end, c[p.candidate].pass.los + 1e-6);
        EXPECT_LT(p.start, p.end);
        if (i == 0) continue;
        const PlannedPass &q = plan.planned[i - 1];
        auto [first, last] = windowPointing(c[p.candidate], p.start, p.end, s.rotator->limits);
        auto [qFirst, qLast] = windowPointing(c[q.candidate], q.start, q.end, s.rotator->limits);
        (void)last, (void)qFirst;
        EXPECT_GE(p.start + 1e-6, q.end + s.rotator->slewTime(qLast, first))
            << c[q.candidate].satellite << " then " << c[p.candidate].satellite;
    }
}

TEST(Planner, SettlesOverlapsByPriorityThenHeight) {
    struct Case {
        const char *what;
        std::vector<CandidatePass> passes;
        UnixTime from;
        std::vector<bool> whole;    // of each candidate: planned whole
        std::vector<bool> tracked;  // planned at all
        std::string reasonPart;     // in the reason of the first left out
    };
    const std::vector<Case> cases{
        {"the higher priority wins an overlap; the lower is tracked in part after it",
         {makePass(0, 1, 0, 900, 70), makePass(1, 2, -300, 500, 20)},
         0,
         {false, true},
         {true, true},
         ""},
        {"equal priorities: the higher pass wins",
         {makePass(0, 1, 0, 600, 30), makePass(1, 1, 50, 650, 60)},
         0,
         {false, true},
         {false, true},
         "beside SAT1"},
        {"a part shorter than the minimum is left out, said",
         {makePass(0, 1, 0, 650, 30), makePass(1, 5, 0, 600, 20)},
         0,
         {false, true},
         {false, true},
         "shortest part tracked is 120 s"},
        {"a pass under way when the plan starts is taken from then",
         {makePass(0, 1, -300, 400, 40)},
         0,
         {true},
         {true},
         ""},
        {"a pass over before the plan starts is left out",
         {makePass(0, 1, -900, -100, 40), makePass(1, 1, 100, 700, 40)},
         0,
         {false, true},
         {false, true},
         "over before the plan starts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlannerSettings s = settingsWithRotator(c.from);
        SchedulePlan plan = planSchedule(c.passes, s);
        expectFeasible(plan, c.passes, s);
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            const PlannedPass *p = find(plan, i);
            EXPECT_EQ(p != nullptr, c.tracked[i]) << "candidate " << i;
            if (p) {
                EXPECT_EQ(!p->partial, c.whole[i]) << "candidate " << i << ": " << p->note;
            } else {
                EXPECT_NE(reasonOf(plan, i).find(c.reasonPart), std::string::npos)
                    << reasonOf(plan, i);
            }
        }
    }
}

TEST(Planner, LeavesTheSlewItsTime) {
    // The first pass ends at azimuth 350, the next starts at 10 a few seconds later: with
    // limits 0 to 360 the antenna goes 340 degrees the long way, about 62 s at 6 deg/s.
    std::vector<CandidatePass> passes{makePass(0, 2, 0, 600, 50, 190, 350),
                                      makePass(1, 1, 610, 1200, 50, 10, 170)};
    PlannerSettings s = settingsWithRotator();
    SchedulePlan plan = planSchedule(passes, s);
    expectFeasible(plan, passes, s);
    const PlannedPass *late = find(plan, 1);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->partial);
    EXPECT_GT(late->start, 660.0);
    EXPECT_NE(late->note.find("starts"), std::string::npos) << late->note;
    EXPECT_NE(late->note.find("slew"), std::string::npos) << late->note;

    // Without the end stop in the way the same move is 20 degrees: the pass starts but for
    // the slew's few seconds.
    std::vector<CandidatePass> around{makePass(0, 2, 0, 600, 50, 190, 350),
                                      makePass(1, 1, 610, 1200, 50, 330, 170)};
    SchedulePlan near = planSchedule(around, s);
    ASSERT_NE(find(near, 1), nullptr);
    EXPECT_LT(find(near, 1)->start, 630.0);
    // A pass flown into the overlap (300 to 420 on a rotator to 450) ends at 420 unfolded:
    // the antenna goes back 410 degrees to a pass that starts at 10, though the compass
    // directions are 50 degrees apart.
    PlannerSettings overlap = s;
    overlap.rotator->limits.maxAzimuth = 450;
    std::vector<CandidatePass> unfolded{makePass(0, 2, 0, 600, 50, 300, 420),
                                        makePass(1, 1, 610, 1200, 50, 10, 170)};
    SchedulePlan far = planSchedule(unfolded, overlap);
    expectFeasible(far, unfolded, overlap);
    ASSERT_NE(find(far, 0), nullptr);
    EXPECT_GT(find(far, 0)->endPointing.azimuth, 400.0);
    ASSERT_NE(find(far, 1), nullptr);
    EXPECT_GT(find(far, 1)->start, 670.0);
    // A pass too short for the slew is dropped, said.
    std::vector<CandidatePass> shortOne{passes[0], makePass(1, 1, 610, 760, 10, 10, 60)};
    SchedulePlan dropped = planSchedule(shortOne, s);
    EXPECT_EQ(find(dropped, 1), nullptr);
    EXPECT_NE(reasonOf(dropped, 1).find("slew"), std::string::npos) << reasonOf(dropped, 1);
}

TEST(Planner, StartsWhereTheAntennaIs) {
    std::vector<CandidatePass> passes{makePass(0, 1, 0, 600, 40, 180, 300)};
    PlannerSettings s = settingsWithRotator();
    s.startPointing = Pointing{0, 0};
    SchedulePlan plan = planSchedule(passes, s);
    ASSERT_EQ(plan.planned.size(), 1u);
    EXPECT_NEAR(plan.planned[0].start, 180.0 / 6.0 + 5.0, 3.0);
}

// The built-in sets over a day: the same inputs give the same plan; a satellite with no
// pass in the window says so.
TEST(Schedule, BuiltInSetsGiveOnePlan) {
    Catalogue cat = builtinCatalogue();
    ScheduleRequest r;
    for (const char *name : {"NOAA 19", "NOAA 18", "SO-50", "AO-91", "ISS"}) {
        ScheduleEntry e;
        e.satellite = name;
        e.priority = name[0] == 'N' ? 2 : 1;
        e.minMaxElevation = 5;
        r.wishes.push_back(e);
    }
    r.from = 1516511371;  // 2018-01-21 05:09:31, the newest epoch
    r.hours = 24;
    r.planner.rotator = RotatorMotion{};
    Schedule a = makeSchedule(r, cat.sets, {52.0, 4.5, 10.0});
    Schedule b = makeSchedule(r, cat.sets, {52.0, 4.5, 10.0});
    EXPECT_EQ(scheduleJson(a).dump(), scheduleJson(b).dump());
    EXPECT_GT(a.plan.planned.size(), 10u);
    bool lowSaid = std::any_of(a.leftOut.begin(), a.leftOut.end(), [](auto &l) {
        return l.reason.find("under the wish's 5") != std::string::npos;
    });
    EXPECT_TRUE(lowSaid);

    ScheduleRequest none = r;
    none.hours = 1;
    none.wishes = {r.wishes[4]};
    Schedule s = makeSchedule(none, cat.sets, {52.0, 4.5, 10.0});
    if (s.candidates.empty()) {
        ASSERT_FALSE(s.leftOut.empty());
        EXPECT_FALSE(s.leftOut[0].pass.has_value());
        EXPECT_NE(s.leftOut[0].reason.find("no pass"), std::string::npos);
    }
}

// The best plan of one piece per pass: every order of any of the passes, each joint either
// cutting the later pass's start or the earlier pass's end for the slew.
struct Search {
    const std::vector<CandidatePass> &c;
    const PlannerSettings &s;
    double best = 0.0;

    struct Piece {
        std::size_t i;
        UnixTime start, end;
    };
    double slew(const Piece &a, const Piece &b) const {
        auto [af, al] = windowPointing(c[a.i], a.start, a.end, s.rotator->limits);
        auto [bf, bl] = windowPointing(c[b.i], b.start, b.end, s.rotator->limits);
        (void)af, (void)bl;
        return s.rotator->slewTime(al, bf);
    }
    bool sound(const Piece &p) const {
        UnixTime lo = std::max(c[p.i].pass.aos, s.from), hi = c[p.i].pass.los;
        bool whole = p.start <= lo + 1e-6 && p.end >= hi - 1e-6;
        return p.end > p.start && (whole || p.end - p.start >= s.minPartial);
    }
    void extend(std::vector<Piece> &seq, std::vector<bool> &used, double value) {
        best = std::max(best, value);
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (used[i]) continue;
            UnixTime lo = std::max(c[i].pass.aos, s.from);
            Piece p{i, lo, c[i].pass.los};
            if (!sound(p)) continue;
            used[i] = true;
            if (seq.empty()) {
                seq.push_back(p);
                extend(seq, used, value + c[i].priority * (p.end - p.start));
                seq.pop_back();
            } else {
                Piece prev = seq.back();
                for (int cut = 0; cut < 2; ++cut) {
                    Piece a = prev, b = p;
                    // The cut moves the pointing the slew goes to: settled a few times.
                    for (int round = 0; round < 6 && a.end > a.start && b.end > b.start; ++round) {
                        if (cut == 0) {
                            b.start = std::max(b.start, a.end + slew(a, b));
                        } else {
                            a.end = std::min(a.end, b.start - slew(a, b));
                        }
                    }
                    if (!sound(a) || !sound(b) || b.start + 1e-6 < a.end + slew(a, b)) continue;
                    if (seq.size() > 1 && a.start + 1e-6 < seq[seq.size() - 2].end) continue;
                    double v = value - c[prev.i].priority * (prev.end - prev.start) +
                               c[a.i].priority * (a.end - a.start) +
                               c[b.i].priority * (b.end - b.start);
                    seq.back() = a;
                    seq.push_back(b);
                    extend(seq, used, v);
                    seq.pop_back();
                    seq.back() = prev;
                }
            }
            used[i] = false;
        }
    }
};

TEST(Planner, GreedyAgainstTheBestPlanOnRandomCases) {
    std::mt19937 random(20180121);
    double worst = 1.0, sum = 0.0;
    int optimal = 0;
    constexpr int kCases = 40;
    for (int k = 0; k < kCases; ++k) {
        std::vector<CandidatePass> passes;
        int n = 3 + static_cast<int>(random() % 3);
        for (int i = 0; i < n; ++i) {
            double aos = std::uniform_real_distribution<>(0, 5400)(random);
            double length = std::uniform_real_distribution<>(240, 900)(random);
            double az = std::uniform_real_distribution<>(0, 360)(random);
            passes.push_back(makePass(
                static_cast<std::size_t>(i), 1 + static_cast<int>(random() % 3), aos, aos + length,
                std::uniform_real_distribution<>(1, 89)(random), az, std::fmod(az + 160, 360)));
        }
        PlannerSettings s = settingsWithRotator();
        SchedulePlan plan = planSchedule(passes, s);
        expectFeasible(plan, passes, s);
        EXPECT_EQ(plan.planned.size() + plan.leftOut.size(), passes.size());
        Search search{passes, s, 0.0};
        std::vector<Search::Piece> seq;
        std::vector<bool> used(passes.size(), false);
        search.extend(seq, used, 0.0);
        double greedy = weightedTime(plan, passes);
        // The slack: the search settles the slews in its own steps, and may stop a few
        // seconds short of a cut the planner finds.
        EXPECT_LE(greedy, search.best * 1.02 + 1e-6) << "case " << k;
        double ratio = search.best > 0 ? greedy / search.best : 1.0;
        worst = std::min(worst, ratio);
        sum += ratio;
        if (ratio > 0.999) ++optimal;
    }
    std::printf("greedy plan against the best: mean %.1f%%, worst %.1f%%, best in %d of %d\n",
                100 * sum / kCases, 100 * worst, optimal, kCases);
}

}  // namespace
}  // namespace gstation
