#include "hamlib_protocol.h"

#include <algorithm>
#include <optional>

namespace gstation::hamlib {

namespace {

constexpr std::string_view kExtendedPrefixes = "+;|,";

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        result.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return result;
}

bool isGet(const CommandSpec &spec) {
    return !spec.changesDevice;
}

// "set_freq: 145800000" or "get_freq:".
std::string header(const Request &request, const CommandSpec &spec) {
    std::string text(spec.longName);
    text += ':';
    if (!isGet(spec)) {
        for (const std::string &argument : request.arguments)
            text += " " + argument;
    }
    return text;
}

std::string report(int code) {
    return "RPRT " + std::to_string(-code) + "\n";
}

std::string plain(const CommandSpec *spec, const Reply &reply) {
    if (reply.code != kOk || spec == nullptr || !isGet(*spec)) return report(reply.code);
    std::string text;
    for (const std::string &value : reply.values)
        text += value + "\n";
    return text;
}

std::string extended(const Request &request, const CommandSpec *spec, const Reply &reply) {
    const char sep = request.separator;
    std::string text;
    if (spec != nullptr) text += header(request, *spec) + sep;
    if (reply.code == kOk && spec != nullptr) {
        for (std::size_t i = 0; i < reply.values.size(); ++i) {
            if (!reply.valuesAreLines && i < spec->labels.size()) {
                text += std::string(spec->labels[i]) + ": ";
            }
            text += reply.values[i] + sep;
        }
    }
    return text + report(reply.code);
}

}  // namespace

bool isText(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

std::optional<Request> parseRequest(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    line.remove_prefix(first);
    Request request;
    if (kExtendedPrefixes.find(line.front()) != std::string_view::npos) {
        request.extended = true;
        request.separator = line.front() == '+' ? '\n' : line.front();
        line.remove_prefix(1);
    }
    if (line.empty()) return std::nullopt;
    std::size_t nameEnd = 1;
    if (line.front() == '\\') {
        nameEnd = std::min(line.find_first_of(" \t"), line.size());
        request.command = std::string(line.substr(1, nameEnd - 1));
    } else {
        request.command = std::string(1, line.front());
    }
    request.arguments = words(line.substr(nameEnd));
    return request;
}

const CommandSpec *findCommand(std::span<const CommandSpec> commands, const Request &request) {
    for (const CommandSpec &spec : commands) {
        const bool byShort = request.command.size() == 1 && spec.shortName != 0 &&
                             request.command.front() == spec.shortName;
        if (byShort || request.command == spec.longName) return &spec;
    }
    return nullptr;
}

std::string formatReply(const Request &request, const CommandSpec *spec, const Reply &reply) {
    return request.extended ? extended(request, spec, reply) : plain(spec, reply);
}

std::string formatFailure(int code) {
    return report(code);
}

}  // namespace gstation::hamlib
