// The threaded search gives what one thread gives (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include "catalogue.h"
#include "passes.h"

namespace gstation {
namespace {

const Station kStation{52.0, 4.5, 10.0};
constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC

TEST(PassThreads, ThreadsChangeNothing) {
    std::vector<ElementSet> sets = builtinCatalogue().sets;
    PassSearch one{kFrom, kFrom + 86400.0, 0.0, 1, {}};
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

}  // namespace
}  // namespace gstation
