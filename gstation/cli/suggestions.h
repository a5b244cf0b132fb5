// What the program says of a command line it cannot parse: one "gstation: error: ..." line,
// with the subcommand or option a mistyped word most likely meant.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace gstation {

// The mistyped subcommand of argv ("pases"), as an error sentence with a suggestion, or
// nothing when the first word is a subcommand or an option.
std::optional<std::string> unknownSubcommand(const CLI::App &app, int argc, char **argv);

// The parse error's sentence, with "did you mean --sat?" for the first word of argv that
// neither the program nor the chosen subcommand knows as an option.
std::string parseErrorText(const CLI::App &app, const CLI::Error &e, int argc, char **argv);

}  // namespace gstation
