// Horizon mask files: checked line by line, bounded in size.
#include "prediction/horizon_mask.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "elements/regular_file.h"
#include "reports/text_safety.h"

namespace gstation {
namespace {

// The numbers of one line, split at blanks, tabs and commas.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(" \t,\r", at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t,\r", start);
        if (end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

bool number(std::string_view text, double &value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

Horizon parseHorizonMask(std::string_view text, const std::string &fileName) {
    std::vector<Horizon::Point> points;
    std::size_t lineNumber = 0;
    auto fail = [&](const std::string &why) {
        return std::runtime_error(
            terminalSafe(fmt::format("{}:{}: {}", fileName, lineNumber, why)));
    };
    while (!text.empty()) {
        ++lineNumber;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));
        std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.empty()) continue;
        Horizon::Point p{};
        if (fields.size() != 2 || !number(fields[0], p.azimuth) || !number(fields[1], p.elevation))
            throw fail("expected an azimuth and an elevation in degrees");
        if (p.azimuth < -360 || p.azimuth > 720) throw fail("azimuth out of -360 to 720");
        if (p.elevation < kLowestHorizon || p.elevation > kHighestHorizon) {
            throw fail(fmt::format("elevation {} is outside {} to {}", p.elevation, kLowestHorizon,
                                   kHighestHorizon));
        }
        if (points.size() == kMostMaskPoints)
            throw fail(fmt::format("more than {} points", kMostMaskPoints));
        points.push_back(p);
    }
    if (points.empty()) throw std::runtime_error(terminalSafe(fileName + ": no points"));
    Horizon h = Horizon::sorted(std::move(points));
    auto twice = std::adjacent_find(h.mask.begin(), h.mask.end(),
                                    [](auto &a, auto &b) { return a.azimuth == b.azimuth; });
    if (twice != h.mask.end()) {
        throw std::runtime_error(terminalSafe(fmt::format(
            "{}: azimuth {} is given twice (for a step, give two azimuths a little apart)",
            fileName, twice->azimuth)));
    }
    return h;
}

Horizon loadHorizonMask(const std::string &path) {
    std::string text;
    try {
        RegularFile file(path);
        if (file.size() <= kMostMaskBytes) text = file.read(kMostMaskBytes + 1);
        if (file.size() > kMostMaskBytes || text.size() > kMostMaskBytes) {
            throw std::runtime_error(
                fmt::format("'{}' is over {} bytes: not a horizon mask", path, kMostMaskBytes));
        }
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(terminalSafe(e.what()));
    }
    return parseHorizonMask(text, path);
}

}  // namespace gstation
