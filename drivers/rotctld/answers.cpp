/*
 * Turns commands into the text sent to the daemon and judges the answers line by line, without
 * touching a socket. One table holds each command's letter, header name and value labels, so
 * sending and reading draw on the same rows. The caller sends CommandText, builds an AnswerReader
 * with the same command and arguments, and feeds it lines in order: header, labelled values,
 * report. Feed gives nullopt while more is needed and otherwise the final result; the values count
 * once that result is ROTCTLD_OK.
 */
#include "answers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "rotctld_driver.h"

namespace rotctld {

namespace {

struct CommandInfo {
    Command command;
    char letter;                             // the short command
    std::string_view name;                   // the name its answer's header gives
    std::array<std::string_view, 2> labels;  // of the value lines, empty when fewer
};

constexpr std::array<CommandInfo, 3> kCommands{{
    {Command::SetPosition, 'P', "set_pos", {}},
    {Command::GetPosition, 'p', "get_pos", {"Azimuth", "Elevation"}},
    {Command::Stop, 'S', "stop", {}},
}};

// The search result is dereferenced unchecked, so every Command enumerator needs a row in
// kCommands; the order of the rows is free.
const CommandInfo &Info(Command command) {
    return *std::find_if(kCommands.begin(), kCommands.end(),
                         [command](const CommandInfo &info) { return info.command == command; });
}

// Gives 2 for GetPosition and 0 for the others. Labels must fill the array from the front, because
// FeedValue uses the number of values read so far as its index.
std::size_t LabelCount(const CommandInfo &info) {
    return static_cast<std::size_t>(
        std::count_if(info.labels.begin(), info.labels.end(),
                      [](std::string_view label) { return !label.empty(); }));
}

constexpr std::string_view kReport = "RPRT ";
constexpr int kLargestDaemonError = 899;  // keeps BASE + n within the driver's range
constexpr double kLargestDegrees = 1e6;

// Printable ASCII only; anything else is not an answer of this protocol.
bool IsText(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// from_chars does not skip leading spaces, hence the trimming, and it stops at the first character
// it cannot use, so next must reach the end: " 120.00" parses, "120x" does not.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    text = Trimmed(text);
    Number value{};
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || next != end) return std::nullopt;
    return value;
}

// The result of "RPRT n": ROTCTLD_OK, the daemon's error, or ROTCTLD_BAD_ANSWER.
int ReportResult(std::string_view line) {
    const std::optional<int> code = ParseNumber<int>(line.substr(kReport.size()));
    if (!code || *code > 0 || *code < -kLargestDaemonError) return ROTCTLD_BAD_ANSWER;
    // The code is zero or negative here, so subtracting adds its size: "RPRT -8" gives 100 + 8 =
    // 108.
    return *code == 0 ? ROTCTLD_OK : ROTCTLD_DAEMON_ERROR_BASE - *code;
}

// Header words compared one by one, so that the spacing of the daemon's echo does not matter.
bool SameWords(std::string_view a, std::string_view b) {
    for (;;) {
        a = Trimmed(a);
        b = Trimmed(b);
        // Both texts must run out of words together; an extra or missing word on either side is a
        // mismatch.
        if (a.empty() || b.empty()) return a.empty() && b.empty();
        // The last word has no space after it, so find gives npos and min takes the rest of the
        // text.
        const std::size_t wordA = std::min(a.find(' '), a.size());
        const std::size_t wordB = std::min(b.find(' '), b.size());
        if (a.substr(0, wordA) != b.substr(0, wordB)) return false;
        a.remove_prefix(wordA);
        b.remove_prefix(wordB);
    }
}

// "120 45": the set command's arguments as sent and as its answer's header repeats them.
std::string PositionWords(int azimuth, int elevation) {
    std::string words = std::to_string(azimuth);
    words += ' ';
    words += std::to_string(elevation);
    return words;
}

}  // namespace

std::string CommandText(Command command, int azimuth, int elevation) {
    std::string text = "+";
    text += Info(command).letter;
    if (command == Command::SetPosition) {
        text += ' ';
        text += PositionWords(azimuth, elevation);
    }
    text += '\n';
    return text;
}

AnswerReader::AnswerReader(Command command, int azimuth, int elevation)
    : command_(command), header_(std::string(Info(command).name) + ":") {
    // For 120 and 45 the expected header becomes "set_pos: 120 45", so an answer to a different
    // position does not match.
    if (command == Command::SetPosition) {
        header_ += ' ';
        header_ += PositionWords(azimuth, elevation);
    }
}

std::optional<int> AnswerReader::Feed(std::string_view line) {
    // This must come before IsText, which rejects a carriage return as a control byte.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsText(line)) return ROTCTLD_BAD_ANSWER;
    if (!headerSeen_) {
        headerSeen_ = true;
        if (!SameWords(line, header_)) return ROTCTLD_BAD_ANSWER;
        return std::nullopt;
    }
    if (line.starts_with(kReport)) {
        const int result = ReportResult(line);
        // A refusal ends the answer without a count of values, since a refused get_pos need not
        // carry any.
        if (result != ROTCTLD_OK) return result;
        return values_.size() == LabelCount(Info(command_)) ? ROTCTLD_OK : ROTCTLD_BAD_ANSWER;
    }
    return FeedValue(line);
}

std::optional<int> AnswerReader::FeedValue(std::string_view line) {
    const CommandInfo &info = Info(command_);
    if (values_.size() >= LabelCount(info)) return ROTCTLD_BAD_ANSWER;
    // Values must come in table order: with none read yet, an "Elevation" line is refused because
    // "Azimuth" is due.
    const std::string_view label = info.labels[values_.size()];
    if (!line.starts_with(label) || line.substr(label.size(), 1) != ":") {
        return ROTCTLD_BAD_ANSWER;
    }
    const std::optional<double> value = ParseNumber<double>(line.substr(label.size() + 1));
    // from_chars accepts "inf" and "nan" as doubles, so those are turned away here.
    if (!value || !std::isfinite(*value)) return ROTCTLD_BAD_ANSWER;
    values_.push_back(*value);
    return std::nullopt;
}

std::optional<int32_t> WholeDegrees(double degrees) {
    // The limit is tested before rounding so that the result fits an int32_t; 119.5 then becomes
    // 120 and -0.5 becomes -1.
    if (!std::isfinite(degrees) || std::fabs(degrees) > kLargestDegrees) return std::nullopt;
    return static_cast<int32_t>(std::lround(degrees));
}

}  // namespace rotctld
