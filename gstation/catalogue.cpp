// Element-set sources and satellite selection.
#include "catalogue.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <unordered_map>

#include <stdexcept>
#include "element_file.h"
#include "record_mapping.h"

namespace gstation {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return out;
}

bool allDigits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; });
}

}  // namespace

Catalogue loadCatalogue(const std::string &path) {
    return loadCatalogue(std::vector<std::string>{path});
}

Catalogue loadCatalogue(const std::vector<std::string> &paths) {
    Catalogue cat;
    for (const std::string &path : paths) {
        ParseResult parsed = readElements(path);
        for (ElementSet &s : parsed.sets)
            cat.sets.push_back(std::move(s));
        for (ParseError &e : parsed.errors)
            cat.errors.push_back(std::move(e));
        cat.errorCount += parsed.errorCount;
        cat.source += (cat.source.empty() ? "" : ", ") + (path == "-" ? "standard input" : path);
    }
    return cat;
}

std::size_t keepNearestEpochs(std::vector<ElementSet> &sets, UnixTime t) {
    std::unordered_map<int, std::size_t> best;  // catalog number -> index of the nearest
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto [it, fresh] = best.try_emplace(sets[i].catalogNumber, i);
        if (!fresh &&
            std::abs(epochTime(sets[i]) - t) < std::abs(epochTime(sets[it->second]) - t)) {
            it->second = i;
        }
    }
    std::size_t before = sets.size();
    std::vector<ElementSet> kept;
    kept.reserve(best.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (best.at(sets[i].catalogNumber) == i) kept.push_back(std::move(sets[i]));
    }
    sets = std::move(kept);
    return before - sets.size();
}

Catalogue builtinCatalogue() {
    ParseResult parsed = parseElementSets(builtinElementSets(), kBuiltinElementSetsName);
    return Catalogue{std::move(parsed.sets), std::move(parsed.errors),
                     fmt::format("built-in {}", kBuiltinElementSetsName), true, parsed.errorCount};
}

std::vector<ElementSet> selectSatellites(const std::vector<ElementSet> &sets,
                                         const std::vector<std::string> &selectors) {
    if (selectors.empty()) return sets;
    std::vector<bool> chosen(sets.size(), false);
    for (const std::string &selector : selectors) {
        std::vector<std::size_t> exact, partial;
        std::string key = lower(selector);
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (allDigits(selector) && selector.size() <= 9 &&
                sets[i].catalogNumber == std::stoi(selector)) {
                exact.push_back(i);
                continue;
            }
            std::string name = lower(sets[i].name);
            if (name == key) {
                exact.push_back(i);
            } else if (!key.empty() && name.find(key) != std::string::npos) {
                partial.push_back(i);
            }
        }
        const std::vector<std::size_t> &hits = exact.empty() ? partial : exact;
        if (hits.empty()) {
            throw std::runtime_error(fmt::format("no satellite matches '{}'", selector));
        }
        for (std::size_t i : hits)
            chosen[i] = true;
    }
    std::vector<ElementSet> out;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (chosen[i]) out.push_back(sets[i]);
    }
    return out;
}

}  // namespace gstation
