// Reading element files in bounded pieces and handing them to the reader of their format.
#include "elements/element_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "elements/omm.h"
#include "elements/regular_file.h"

namespace gstation {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

class NotElementData : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Binary by the share of its control bytes (NUL among them), not by any one byte: a
// damaged name in a text file costs that name, while images, archives and UTF-16 text
// have far more than one in a hundred.
bool binary(std::string_view head) {
    std::size_t control = 0;
    for (char ch : head) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 && ch != '\n' && ch != '\r' && ch != '\t' && ch != '\f') ++control;
    }
    return control * 100 > head.size();  // more than one byte in a hundred
}

// A TOML table header ("[station]", "[[rig]]") or a "key = value" line: the lines a station
// file is made of. JSON has no bare word in brackets but true, false and null.
bool tomlLine(std::string_view line) {
    auto bareKey = [](std::string_view key) {
        return !key.empty() && key.find_first_not_of(
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "abcdefghijklmnopqrstuvwxyz"
                                   "0123456789_-.") == std::string_view::npos;
    };
    auto trim = [](std::string_view s) {
        std::size_t start = s.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) return std::string_view();
        return s.substr(start, s.find_last_not_of(" \t\r") - start + 1);
    };
    line = trim(line.substr(0, line.find('#')));
    if (line.starts_with('[') && line.ends_with(']')) {
        std::size_t brackets = line.starts_with("[[") && line.ends_with("]]") ? 2 : 1;
        std::string_view key = trim(line.substr(brackets, line.size() - 2 * brackets));
        bool word = key.find_first_not_of("0123456789.-") != std::string_view::npos;
        return bareKey(key) && word && key != "true" && key != "false" && key != "null";
    }
    std::size_t equals = line.find('=');
    return equals != std::string_view::npos && bareKey(trim(line.substr(0, equals))) &&
           !trim(line.substr(equals + 1)).empty();
}

// A station file given as element data: its first line that is not blank or a comment is a
// table header, or its first two are TOML lines.
bool looksLikeStationFile(std::string_view head) {
    int seen = 0;
    for (std::size_t pos = 0; pos < head.size() && seen < 2;) {
        std::size_t end = std::min(head.find('\n', pos), head.size());
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 1;
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos || line[start] == '#') continue;
        if (!tomlLine(line)) return false;
        if (seen++ == 0 && line[start] == '[') return true;
    }
    return seen == 2;
}

// Why a text named `name` is no element data at all, from its first bytes; nothing when it
// may be.
std::optional<std::string> refusal(std::string_view head, const std::string &name) {
    head = head.substr(0, kChunkBytes);
    if (binary(head))
        return fmt::format("'{}' is not element data (binary bytes at its start)", name);
    if (looksLikeStationFile(head))
        return fmt::format("'{}' looks like a station file (TOML), not element data", name);
    return std::nullopt;
}

// Hands complete lines of a line-oriented format to its reader, with the bounds on one
// line and on a file that gives nothing but errors.
class LineFeeder {
  public:
    LineFeeder(ElementFormat format, ParseResult &result, const std::string &name)
        : format_(format),
          result_(result),
          name_(name),
          twoLine_(result, name),
          csv_(result, name) {}

    // False when the read of the file must end.
    bool feed(std::string_view bytes) {
        pending_ += bytes;
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos;) {
            if (!line(std::string_view(pending_).substr(start, end - start))) return false;
            start = end + 1;
        }
        pending_.erase(0, start);
        if (pending_.size() > kMaxLineBytes) return tooLong();
        read_ += bytes.size();
        if (read_ >= kProbeBytes && result_.sets.empty() && result_.errorCount > 0) refuse();
        return true;
    }

    void finish() {
        if (!pending_.empty()) line(pending_);
        if (format_ == ElementFormat::TwoLine) twoLine_.finish();
        if (result_.sets.empty() && result_.errorCount > kMaxKeptErrors) refuse();
    }

  private:
    bool line(std::string_view text) {
        ++lines_;
        if (text.size() > kMaxLineBytes) return tooLong();
        if (format_ == ElementFormat::TwoLine) {
            twoLine_.line(text);
        } else {
            csv_.line(text);
        }
        return true;
    }

    bool tooLong() {
        result_.reject(ParseError{
            name_,
            lines_ + 1,
            0,
            fmt::format("a line longer than any element format allows (over {} bytes); the "
                        "rest of the file is not read",
                        kMaxLineBytes),
            {}});
        return false;
    }

    [[noreturn]] void refuse() {
        throw NotElementData(fmt::format(
            "'{}' is not element data: no element set in its first {} lines, {} of them not "
            "understood",
            name_, lines_, result_.errorCount));
    }

    ElementFormat format_;
    ParseResult &result_;
    const std::string &name_;
    TwoLineReader twoLine_;
    OmmCsvReader csv_;
    std::string pending_;
    std::size_t read_ = 0;
    int lines_ = 0;
};

// Appends one read's bytes (at most a chunk) to `into`; false at the end of the file.
bool readChunk(int fd, const std::string &name, std::string &into) {
    char buffer[kChunkBytes];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n >= 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return n > 0;
        }
        if (errno != EINTR) {
            throw std::runtime_error(
                fmt::format("cannot read '{}': {}", name, std::strerror(errno)));
        }
    }
}

// The rest of a document after its head, or nothing when it is larger than the bound. It is
// gathered in pieces of a fixed size and then joined, each piece freed as it is copied:
// memory before a refusal is the bound, and after it the document and one piece (a string
// that grew by doubling would hold up to twice the bound).
std::optional<std::string> gatherDocument(int fd, const std::string &name, std::string head) {
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    std::vector<std::string> pieces;
    std::size_t total = head.size();
    pieces.push_back(std::move(head));
    for (bool more = true; more && total <= kMaxDocumentBytes;) {
        std::string piece;
        piece.reserve(kPieceBytes);
        while ((more = readChunk(fd, name, piece)) && piece.size() + kChunkBytes <= kPieceBytes) {
        }
        total += piece.size();
        pieces.push_back(std::move(piece));
    }
    if (total > kMaxDocumentBytes) return std::nullopt;
    std::string document;
    document.reserve(total);
    for (std::string &piece : pieces) {
        document += piece;
        std::string().swap(piece);
    }
    return document;
}

// An XML or JSON document is parsed whole: one larger than the bound is refused, from its
// size when the file has one (before anything past the head is read), else once the read
// passes the bound.
void readDocument(int fd, std::string head, const std::string &name, ElementFormat format,
                  std::optional<std::uint64_t> size, ParseResult &result) {
    auto tooLarge = [&] {
        return NotElementData(
            fmt::format("'{}' is larger than {} MiB, the most an {} document "
                        "may be",
                        name, kMaxDocumentBytes >> 20, formatName(format)));
    };
    if (size && *size > kMaxDocumentBytes) throw tooLarge();
    std::optional<std::string> document = gatherDocument(fd, name, std::move(head));
    if (!document) throw tooLarge();
    if (format == ElementFormat::OmmXml) {
        readOmmXml(*document, name, result);
    } else {
        readOmmJson(*document, name, result);
    }
}

// Reads `fd` to its end in chunks: line formats are fed as they come, documents gathered.
// `size` is the file's size when it has one (a regular file).
ParseResult readDescriptor(int fd, const std::string &name, std::optional<std::uint64_t> size) {
    std::string head;
    while (head.size() < kChunkBytes && readChunk(fd, name, head)) {
    }
    if (head.starts_with(kByteOrderMark)) head.erase(0, kByteOrderMark.size());
    if (std::optional<std::string> why = refusal(head, name)) throw NotElementData(*why);
    std::optional<ElementFormat> format = detectFormat(head);
    if (!format) throw NotElementData(fmt::format("'{}' is not element data", name));
    ParseResult result;
    if (*format == ElementFormat::OmmXml || *format == ElementFormat::OmmJson) {
        readDocument(fd, std::move(head), name, *format, size, result);
        return result;
    }
    LineFeeder feeder(*format, result, name);
    bool more = feeder.feed(head);
    for (std::string chunk; more && readChunk(fd, name, chunk); chunk.clear())
        more = feeder.feed(chunk);
    if (more) feeder.finish();
    return result;
}

ParseResult readFile(const std::string &path) {
    if (path == "-") {
        struct stat st {};
        bool regular = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
        return readDescriptor(STDIN_FILENO, "standard input",
                              regular ? std::optional<std::uint64_t>(st.st_size) : std::nullopt);
    }
    RegularFile file(path);
    return readDescriptor(file.descriptor(), path, file.size());
}

void append(ParseResult &into, ParseResult &&from) {
    for (ElementSet &s : from.sets)
        into.sets.push_back(std::move(s));
    for (ParseError &e : from.errors) {
        if (into.errors.size() < kMaxKeptErrors) into.errors.push_back(std::move(e));
    }
    into.errorCount += from.errorCount;
}

// The files of a folder in the order of their names: hidden ones and folders left out. An
// entry whose kind cannot be told (a dangling link, a link loop) is kept, so that reading
// it gives its own error.
std::vector<std::filesystem::path> folderFiles(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(path, ec), end;
    std::vector<fs::path> files;
    for (; !ec && it != end; it.increment(ec)) {
        std::string leaf = it->path().filename().string();
        std::error_code kind;
        if (!leaf.starts_with(".") && !it->is_directory(kind)) files.push_back(it->path());
    }
    if (ec) throw std::runtime_error(fmt::format("cannot read '{}': {}", path, ec.message()));
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

const char *formatName(ElementFormat format) {
    switch (format) {
        case ElementFormat::TwoLine:
            return "two-line";
        case ElementFormat::OmmCsv:
            return "OMM CSV";
        case ElementFormat::OmmXml:
            return "OMM XML";
        case ElementFormat::OmmJson:
            return "OMM JSON";
    }
    return "?";
}

std::optional<ElementFormat> detectFormat(std::string_view head) {
    if (binary(head.substr(0, kChunkBytes))) return std::nullopt;
    std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return ElementFormat::TwoLine;
    if (head[start] == '<') return ElementFormat::OmmXml;
    if (head[start] == '[' || head[start] == '{') return ElementFormat::OmmJson;
    std::string_view first = head.substr(start, head.find('\n', start) - start);
    bool keys = first.find("NORAD_CAT_ID") != std::string_view::npos ||
                first.find("MEAN_MOTION") != std::string_view::npos ||
                first.find("OBJECT_NAME") != std::string_view::npos;
    if (keys && first.find(',') != std::string_view::npos) return ElementFormat::OmmCsv;
    return ElementFormat::TwoLine;
}

ParseResult readElements(const std::string &path) {
    std::error_code ec;
    if (path == "-" || !std::filesystem::is_directory(path, ec)) return readFile(path);
    ParseResult all;
    for (const auto &file : folderFiles(path)) {
        try {
            append(all, readFile(file.string()));
        } catch (const std::runtime_error &e) {
            all.reject(ParseError{{}, 0, 0, e.what(), {}});  // the message names the file
        }
    }
    return all;
}

ParseResult readElementText(std::string_view text, const std::string &name) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (std::optional<std::string> why = refusal(text, name)) throw std::runtime_error(*why);
    std::optional<ElementFormat> format = detectFormat(text);
    if (!format) throw std::runtime_error(fmt::format("'{}' is not element data", name));
    ParseResult result;
    switch (*format) {
        case ElementFormat::OmmXml:
            readOmmXml(text, name, result);
            break;
        case ElementFormat::OmmJson:
            readOmmJson(text, name, result);
            break;
        case ElementFormat::OmmCsv:
            readOmmCsv(text, name, result);
            break;
        case ElementFormat::TwoLine:
            result = parseElementSets(text, name);
            break;
    }
    return result;
}

}  // namespace gstation
