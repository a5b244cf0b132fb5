// The threaded search gives what one thread gives (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "elements/catalogue.h"
#include "prediction/passes.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

TEST(PassThreads, ThreadsChangeNothing) {
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    PassSearch one{kFrom, kFrom + 86400.0, 0.0, 1};
    PassSearch four = one;
    four.threads = 4;
    std::size_t reports = 0;
    four.progress = [&](std::size_t done, std::size_t total) {
        EXPECT_LE(done, total);
        ++reports;
    };
    PassResult a = findPasses(sets, kStation, one);
    PassResult b = findPasses(sets, kStation, four);
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_GE(reports, 1u);
}

// On one thread the search reports after every satellite, not only at the end.
TEST(PassThreads, OneThreadReportsAsItGoes) {
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    PassSearch one{kFrom, kFrom + 86400.0, 0.0, 1};
    std::vector<std::size_t> counts;
    one.progress = [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, sets.size());
        counts.push_back(done);
    };
    findPasses(sets, kStation, one);
    ASSERT_GE(counts.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(counts[i], i + 1);
}

// More (set, station) pairs than the search lets wait for handing over, so that the workers
// also wait for room while a pair is given back.
std::vector<Station> manyStations() {
    std::vector<Station> stations;
    for (int i = 0; i < 24; ++i)
        stations.push_back(Station{-60.0 + 5.0 * i, 15.0 * i, 0.0});
    return stations;
}

// A worker that runs out of memory (its allocation refused under a memory limit) gives its
// pair back: the others, or the calling thread when none is left, search it, and the result
// is the one thread's, delivered in order.
TEST(PassThreads, PairsOfAWorkerOutOfMemoryAreSearchedByTheOthers) {
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    std::vector<Station> stations = manyStations();
    PassSearch one{kFrom, kFrom + 86400.0, 0.0, 1};
    PassResult want = findPasses(sets, stations, one);
    struct Case {
        const char *name;
        bool everyWorker;  // every worker fails on its first pair, or only one worker once
    };
    for (Case c : {Case{"one worker once", false}, Case{"every worker", true}}) {
        std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::set<std::thread::id> refused;  // the workers that failed once
        PassSearch four = one;
        four.threads = 4;
        four.prepare = [&](PassResult &) {
            std::lock_guard lock(mutex);
            std::thread::id here = std::this_thread::get_id();
            if (here == caller || refused.count(here)) return;
            if (!c.everyWorker && !refused.empty()) return;
            refused.insert(here);
            throw std::bad_alloc();
        };
        PassResult got = findPasses(sets, stations, four);
        EXPECT_EQ(got.passes, want.passes) << c.name;
        EXPECT_FALSE(refused.empty()) << c.name;

        // Delivered as they complete: every pair once, in the order of the pairs.
        refused.clear();
        std::size_t delivered = 0, last = 0;
        bool inOrder = true;
        four.deliver = [&](PassResult &&r) {
            ++delivered;
            if (r.passes.empty()) return;
            std::size_t pair = r.passes[0].satellite * stations.size() + r.passes[0].station;
            inOrder = inOrder && pair >= last;
            last = pair;
        };
        findPasses(sets, stations, four);
        EXPECT_EQ(delivered, sets.size() * stations.size()) << c.name;
        EXPECT_TRUE(inOrder) << c.name;
    }
}

// Where no thread can search, the calling thread included, the search fails on the calling
// thread and does not wait for ever; a failure other than memory is not retried.
TEST(PassThreads, FailuresEverywhereReachTheCaller) {
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    PassSearch four{kFrom, kFrom + 86400.0, 0.0, 4};
    four.prepare = [](PassResult &) { throw std::bad_alloc(); };
    EXPECT_THROW(findPasses(sets, manyStations(), four), std::bad_alloc);
    std::atomic<int> calls{0};
    four.prepare = [&](PassResult &) {
        ++calls;
        throw std::runtime_error("broken");
    };
    EXPECT_THROW(findPasses(sets, manyStations(), four), std::runtime_error);
    EXPECT_LE(calls.load(), 4);
}

}  // namespace
}  // namespace gstation
