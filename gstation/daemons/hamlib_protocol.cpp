#include "daemons/hamlib_protocol.h"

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

bool isGet(const CommandEntry &entry) {
    return !entry.changesDevice;
}

// "set_freq: 145800000" or "get_freq:".
std::string header(const Request &request, const CommandEntry &entry) {
    std::string text(entry.longName);
    text += ':';
    if (!isGet(entry)) {
        for (const std::string &argument : request.arguments)
            text += " " + argument;
    }
    return text;
}

std::string report(int code) {
    return "RPRT " + std::to_string(-code) + "\n";
}

std::string plain(const CommandEntry *entry, const Reply &reply) {
    if (reply.code != kOk || entry == nullptr || !isGet(*entry)) return report(reply.code);
    std::string text;
    for (const std::string &value : reply.values)
        text += value + "\n";
    if (entry->form == AnswerForm::ReportAfterValues) text += report(kOk);
    return text;
}

std::string extended(const Request &request, const CommandEntry *entry, const Reply &reply) {
    const char sep = request.separator;
    const AnswerForm form = entry != nullptr ? entry->form : AnswerForm::Usual;
    const bool bare = form == AnswerForm::Bare && reply.code == kOk;
    const char valueEnd = form == AnswerForm::Usual ? sep : '\n';
    std::string text;
    if (entry != nullptr && !bare) text += header(request, *entry) + sep;
    if (reply.code == kOk && entry != nullptr) {
        for (std::size_t i = 0; i < reply.values.size(); ++i) {
            if (!reply.valuesAreLines && i < entry->labels.size()) {
                text += std::string(entry->labels[i]) + ": ";
            }
            text += reply.values[i] + valueEnd;
        }
    }
    // A bare answer ends its line; with a separator other than a newline, Hamlib's daemon
    // ends the answer with a newline after it, as every answer of that form.
    if (bare) return sep == '\n' ? text : text + '\n';
    return text + report(reply.code);
}

// One word of a line: an optional extended prefix, then a long name or a short one.
struct Word {
    bool extended = false;
    char separator = '\n';
    std::string command;
    std::string rest;  // what followed a short name in the same word
};

std::optional<Word> commandWord(std::string_view word) {
    Word w;
    if (word.size() > 1 && kExtendedPrefixes.find(word.front()) != std::string_view::npos) {
        w.extended = true;
        w.separator = word.front() == '+' ? '\n' : word.front();
        word.remove_prefix(1);
    }
    if (word.empty()) return std::nullopt;
    if (word.front() == '\\') {
        if (word.size() == 1) return std::nullopt;
        w.command = std::string(word.substr(1));
    } else {
        w.command = std::string(1, word.front());
        w.rest = std::string(word.substr(1));
    }
    return w;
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

std::vector<Request> parseRequests(std::string_view line, std::span<const CommandEntry> commands) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> queue = words(line);
    std::vector<Request> requests;
    for (std::size_t next = 0; next < queue.size();) {
        const std::optional<Word> word = commandWord(queue[next]);
        if (!word) {
            ++next;  // a prefix alone: nothing to do
            continue;
        }
        if (!word->rest.empty()) {
            queue[next] = word->rest;  // the rest of the word comes next
        } else {
            ++next;
        }
        Request request{word->extended, word->separator, word->command, {}};
        const CommandEntry *entry = findCommand(commands, request);
        const bool takesAll = entry == nullptr || entry->argumentCount == kNotServed;
        const std::size_t wanted =
            takesAll ? queue.size() - next : static_cast<std::size_t>(entry->argumentCount);
        for (std::size_t i = 0; i < wanted && next < queue.size(); ++i)
            request.arguments.push_back(queue[next++]);
        requests.push_back(std::move(request));
        if (takesAll) break;
    }
    return requests;
}

const CommandEntry *findCommand(std::span<const CommandEntry> commands, const Request &request) {
    for (const CommandEntry &entry : commands) {
        const bool byShort = request.command.size() == 1 && entry.shortName != 0 &&
                             request.command.front() == entry.shortName;
        if (byShort || request.command == entry.longName) return &entry;
    }
    return nullptr;
}

std::string formatReply(const Request &request, const CommandEntry *entry, const Reply &reply) {
    return request.extended ? extended(request, entry, reply) : plain(entry, reply);
}

std::string formatFailure(int code) {
    return report(code);
}

}  // namespace gstation::hamlib
