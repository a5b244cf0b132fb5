// Names from element files are hostile text: what every report does to them before printing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gstation {

// Text for a terminal, a table or a CSV cell: control bytes (C0, DEL and the C1 controls) and
// bytes that are not UTF-8 become \xNN, so that no name can move the cursor or recolour the
// terminal.
std::string terminalSafe(std::string_view text);

// The same for text of several lines: the line breaks stay.
std::string terminalSafeLines(std::string_view text);

// Valid UTF-8 for JSON and XML: every byte that is not part of a UTF-8 sequence becomes
// U+FFFD. Control characters stay (the JSON and XML writers escape or drop them).
std::string validUtf8(std::string_view text);

// terminalSafe text cut or padded to `width` characters (not bytes), for a table column.
std::string column(std::string_view text, std::size_t width);

// A CSV field: quoted when it holds a comma, a quote or a line break; control bytes as \xNN.
std::string csvField(const std::string &text);

// Text made safe for XML character data and attribute values.
std::string xmlEscape(const std::string &text);

}  // namespace gstation
