// UTF-8 decoding just far enough to tell characters, controls and stray bytes apart.
#include "reports/text_safety.h"

#include <fmt/format.h>

#include <algorithm>

namespace gstation {
namespace {

// The length of the UTF-8 sequence at `at` (1 to 4) and its code point, or 0 when the bytes
// there are not a well-formed sequence (overlong forms and surrogates included).
std::size_t sequence(std::string_view s, std::size_t at, char32_t &code) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 0 || at + length > s.size()) return 0;
    code = static_cast<char32_t>(length == 1 ? lead : lead & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | static_cast<char32_t>(byte(at + i) & 0x3F);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool isControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        std::size_t n = sequence(text, i, code);
        if (n == 0 || isControl(code)) {
            for (std::size_t k = 0; k < (n ? n : 1); ++k)
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
            i += n ? n : 1;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string terminalSafeLines(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        out += terminalSafe(text.substr(at, end - at));
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        std::size_t n = sequence(text, i, code);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string column(std::string_view text, std::size_t width) {
    std::string safe = terminalSafe(text);
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < safe.size() && count < width; ++count) {
        char32_t code = 0;
        std::size_t n = sequence(safe, i, code);  // safe text is well-formed UTF-8
        out.append(safe, i, n ? n : 1);
        i += n ? n : 1;
    }
    return out + std::string(width - count, ' ');
}

std::string csvField(const std::string &raw) {
    std::string text = terminalSafe(raw);  // line breaks too become \x0a
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string xmlEscape(const std::string &raw) {
    std::string out;
    for (char ch : validUtf8(raw)) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        }
    }
    return out;
}

}  // namespace gstation
