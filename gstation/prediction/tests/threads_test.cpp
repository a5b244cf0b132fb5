// The threaded search gives what one thread gives (run under ThreadSanitizer too).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace gstation
