// Element data from files: the format recognised by the content, not the name, and every
// read bounded (a file that is no element data at all is refused after a short read).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "elements/tle.h"

namespace gstation {

enum class ElementFormat { TwoLine, OmmCsv, OmmXml, OmmJson };

// A line longer than any element format has ends the read of its file (two lines are 69
// bytes, an OMM CSV row a few hundred).
inline constexpr std::size_t kMaxLineBytes = 4096;
// An XML or JSON document is parsed whole, up to this size.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{256} << 20;
// A file whose first this many bytes give no element set, only errors, is refused.
inline constexpr std::size_t kProbeBytes = std::size_t{64} << 10;

// The format of a text from its first bytes (a UTF-8 byte-order mark already taken off);
// nothing when the bytes are binary.
std::optional<ElementFormat> detectFormat(std::string_view head);
const char *formatName(ElementFormat format);

// The sets of a file, of standard input for "-", or of every file in a folder (in the
// order of their names). Throws std::runtime_error naming the file and the reason when a
// file cannot be read (the system's error text) or holds no element data; in a folder
// such a file is one error among the results instead.
ParseResult readElements(const std::string &path);

// The sets of a text held in memory, read as a file of that name would be.
ParseResult readElementText(std::string_view text, const std::string &name);

}  // namespace gstation
