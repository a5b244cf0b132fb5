// Element-set sources and satellite selection.
#include "elements/catalogue.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <stdexcept>
#include "elements/element_file.h"
#include "elements/record_mapping.h"

namespace gstation {
namespace {

bool isAlnum(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0;
}

// The form in which names are compared: lower case, letters and digits only (blanks and
// punctuation left out, so that "NOAA19", "noaa-19", "NOAA 19" and "ISS ZARYA" against
// "ISS (ZARYA)" are the same), and each run of digits without its leading zeros, so that a
// designator's number compares as a number ("AO-07" is "AO-7").
std::string comparable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto ch = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(ch)) continue;
        bool runStart = i == 0 || !std::isdigit(static_cast<unsigned char>(s[i - 1]));
        bool moreDigits = i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
        if (ch == '0' && runStart && moreDigits) {
            // A leading zero: the run goes on from the next digit, itself maybe a zero.
            std::size_t j = i;
            while (j + 1 < s.size() && s[j] == '0' &&
                   std::isdigit(static_cast<unsigned char>(s[j + 1])))
                ++j;
            i = j;
            ch = static_cast<unsigned char>(s[i]);
        }
        out += static_cast<char>(std::tolower(ch));
    }
    return out;
}

// Whether a name's form starts with the selector's without cutting a number in two ("ao7"
// starts "ao7" but not "ao73").
bool startsWithWhole(std::string_view form, std::string_view key) {
    if (!form.starts_with(key)) return false;
    bool digitEnd = !key.empty() && std::isdigit(static_cast<unsigned char>(key.back()));
    return !(digitEnd && form.size() > key.size() &&
             std::isdigit(static_cast<unsigned char>(form[key.size()])));
}

// What counts as the whole name: the name, the part in parentheses and the part before them
// ("FOX-1B (AO-91)": "FOX-1B (AO-91)", "AO-91", "FOX-1B").
std::vector<std::string> wholeForms(const std::string &name) {
    std::vector<std::string> forms{comparable(name)};
    std::size_t open = name.find('('), close = name.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        forms.push_back(comparable(name.substr(open + 1, close - open - 1)));
        forms.push_back(comparable(name.substr(0, open)));
    }
    return forms;
}

// The name from each start of a word on ("SL-8 R/B": "SL-8 R/B", "8 R/B", "R/B", "B").
std::vector<std::string> wordStarts(const std::string &name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (isAlnum(name[i]) && (i == 0 || !isAlnum(name[i - 1])))
            out.push_back(comparable(name.substr(i)));
    }
    return out;
}

// A catalog number: up to nine digits, or an alpha-5 number (a letter, I and O left out,
// standing for 10 to 33, then four digits: "T0002" is 270002).
std::optional<int> catalogNumberOf(const std::string &s) {
    auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(),
                                         [](unsigned char ch) { return std::isdigit(ch) != 0; });
    };
    if (digits(s) && s.size() <= 9) return std::stoi(s);
    if (s.size() != 5 || !digits(std::string_view(s).substr(1))) return std::nullopt;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    if (letter < 'A' || letter > 'Z' || letter == 'I' || letter == 'O') return std::nullopt;
    int value = letter - 'A' + 10 - (letter > 'I' ? 1 : 0) - (letter > 'O' ? 1 : 0);
    return value * 10000 + std::stoi(s.substr(1));
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The names closest to a selector that matched nothing, for the error message.
std::string nearestNames(const std::vector<ElementSet> &sets, const std::string &selector) {
    constexpr std::size_t kShown = 3;
    std::string key = comparable(selector);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const ElementSet &s : sets) {
        std::size_t best = std::string::npos;
        for (const std::string &form : wholeForms(s.label()))
            best = std::min(best, editDistance(key, form));
        for (const std::string &start : wordStarts(s.label()))
            best = std::min(best, editDistance(key, start.substr(0, key.size())) + 1);
        scored.emplace_back(best, s.label());
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto &[distance, name] : scored) {
        if (names.size() == kShown) break;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The sets one selector picks: a catalog number, else the sets whose whole name matches,
// else those with a word that starts the selector's text. `exact` says which of the two.
std::vector<std::size_t> matches(const std::vector<ElementSet> &sets, const std::string &selector,
                                 bool &exactly) {
    std::vector<std::size_t> exact, partial;
    std::optional<int> number = catalogNumberOf(selector);
    std::string key = comparable(selector);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (number) {
            if (sets[i].catalogNumber == *number) exact.push_back(i);
            continue;
        }
        if (key.empty()) continue;
        std::vector<std::string> whole = wholeForms(sets[i].name);
        if (std::find(whole.begin(), whole.end(), key) != whole.end()) {
            exact.push_back(i);
            continue;
        }
        for (const std::string &start : wordStarts(sets[i].name)) {
            if (startsWithWhole(start, key)) {
                partial.push_back(i);
                break;
            }
        }
    }
    exactly = !exact.empty() || number.has_value();
    return exactly ? exact : partial;
}

// Refuses a selector that only starts the names of satellites of several catalog numbers:
// a silent pick (or all of them) would mislead. The message lists them.
void refuseAmbiguous(const std::vector<ElementSet> &sets, const std::vector<std::size_t> &hits,
                     const std::string &selector) {
    constexpr std::size_t kListed = 10;
    std::vector<int> numbers;
    std::string listed;
    for (std::size_t i : hits) {
        if (std::find(numbers.begin(), numbers.end(), sets[i].catalogNumber) != numbers.end())
            continue;
        numbers.push_back(sets[i].catalogNumber);
        if (numbers.size() <= kListed)
            listed += fmt::format("{}{} ({})", numbers.size() > 1 ? ", " : "",
                                  printable(sets[i].label()), sets[i].catalogNumber);
    }
    if (numbers.size() < 2) return;
    if (numbers.size() > kListed) listed += fmt::format(", and {} more", numbers.size() - kListed);
    throw AmbiguousSelector(
        fmt::format("'{}' matches {} satellites: {}; give a whole name or a catalog number, or "
                    "--all-matches for all of them",
                    printable(selector), numbers.size(), listed));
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
                                         const std::vector<std::string> &selectors,
                                         bool allMatches) {
    if (selectors.empty()) return sets;
    std::vector<bool> chosen(sets.size(), false);
    for (const std::string &selector : selectors) {
        bool exactly = false;
        std::vector<std::size_t> hits = matches(sets, selector, exactly);
        if (hits.empty()) {
            throw std::runtime_error(fmt::format("no satellite matches '{}'; the nearest: {}",
                                                 printable(selector),
                                                 nearestNames(sets, selector)));
        }
        if (!exactly && !allMatches) refuseAmbiguous(sets, hits, selector);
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
