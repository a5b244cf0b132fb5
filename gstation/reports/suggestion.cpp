#include "reports/suggestion.h"

#include <algorithm>
#include <cctype>

namespace gstation {
namespace {

// The least number of insertions, deletions, substitutions and swaps of two neighbours that
// turn `a` into `b` (case ignored). Bounded: names are short, the table is |a| x |b|.
std::size_t editDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

std::string_view withoutDashes(std::string_view name) {
    while (!name.empty() && name.front() == '-')
        name.remove_prefix(1);
    return name;
}

// Longer texts than these are not names anyone mistyped.
constexpr std::size_t kLongestName = 64;
// A known name the typo starts with counts when it has at least this many letters.
constexpr std::size_t kShortestStem = 3;

}  // namespace

std::optional<std::string> nearestName(std::string_view typo,
                                       const std::vector<std::string> &known) {
    const std::string_view bare = withoutDashes(typo);
    if (bare.empty() || bare.size() > kLongestName) return std::nullopt;
    // Up to a third of the letters wrong, at least one and at most three.
    const std::size_t allowed = std::clamp<std::size_t>(bare.size() / 3, 1, 3);
    std::optional<std::string> best;
    std::size_t bestDistance = allowed + 1;
    std::size_t longestStem = 0;
    for (const std::string &name : known) {
        const std::string_view candidate = withoutDashes(name);
        if (candidate.empty() || candidate.size() > kLongestName) continue;
        const std::size_t distance = editDistance(bare, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
        // "--satelite" for "--sat": the typo begins with a whole known name.
        if (bestDistance > allowed && candidate.size() >= kShortestStem &&
            candidate.size() > longestStem && bare.size() > candidate.size() &&
            editDistance(bare.substr(0, candidate.size()), candidate) == 0) {
            longestStem = candidate.size();
        }
    }
    if (best && bestDistance <= allowed) return best;
    if (longestStem == 0) return std::nullopt;
    for (const std::string &name : known) {
        const std::string_view candidate = withoutDashes(name);
        if (candidate.size() == longestStem && bare.size() > candidate.size() &&
            editDistance(bare.substr(0, candidate.size()), candidate) == 0)
            return name;
    }
    return std::nullopt;
}

std::string didYouMean(std::string_view typo, const std::vector<std::string> &known) {
    const std::optional<std::string> name = nearestName(typo, known);
    return name ? "; did you mean " + *name + "?" : std::string();
}

}  // namespace gstation
