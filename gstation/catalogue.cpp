// Element-set sources and satellite selection.
#include "catalogue.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("cannot read element sets from '{}'", path));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error(fmt::format("error reading '{}'", path));
    ParseResult parsed = parseElementSets(text.str(), path);
    return Catalogue{std::move(parsed.sets), std::move(parsed.errors), path, false};
}

Catalogue builtinCatalogue() {
    ParseResult parsed = parseElementSets(builtinElementSets(), kBuiltinElementSetsName);
    return Catalogue{std::move(parsed.sets), std::move(parsed.errors),
                     fmt::format("built-in {}", kBuiltinElementSetsName), true};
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
