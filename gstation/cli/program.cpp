// Wires the subcommands together: parses the command line and runs the chosen one.
#include <fmt/format.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "cli/suggestions.h"
#include "cli/version.h"
#include "reports/text_safety.h"

namespace gstation {

namespace {

// Every error of the program, on stderr in one form; CLI11 echoes the arguments in its
// messages, so they are escaped like every other text.
void printError(const std::string &text) {
    std::cerr << "gstation: error: " << terminalSafe(text) << "\n";
}

}  // namespace

int runProgram(int argc, char **argv) {
    CLI::App app{
        fmt::format("gstation {}: look angles, pass predictions and tracking for a "
                    "satellite ground station",
                    kProgramVersion)};
    app.set_version_flag("-V,--version", fmt::format("gstation {}", kProgramVersion),
                         "Print the version and end");
    app.require_subcommand(1);
    const std::vector<Subcommand> subcommands{
        addLookCommand(app),     addPassesCommand(app), addListCommand(app),
        addConvertCommand(app),  addServeCommand(app),  addTrackCommand(app),
        addScheduleCommand(app), addRunCommand(app),    addRotctldCommand(app),
        addRigctldCommand(app),  addUpdateCommand(app), addTransmittersCommand(app),
    };
    if (std::optional<std::string> typo = unknownSubcommand(app, argc, argv)) {
        printError(*typo);
        return kUsageStatus;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end well; every other parse error is a usage error.
        if (e.get_exit_code() == 0) {
            std::ostringstream ignored;
            app.exit(e, std::cout, ignored);
            return 0;
        }
        printError(parseErrorText(app, e, argc, argv));
        std::cerr << "Run 'gstation --help' or 'gstation SUBCOMMAND --help' for the options.\n";
        return kUsageStatus;
    }
    try {
        for (const Subcommand &s : subcommands) {
            if (*s.app) return s.run();
        }
        return kFailureStatus;
    } catch (const UsageError &e) {
        printError(e.what());
        return kUsageStatus;
    } catch (const std::exception &e) {
        printError(e.what());
        return kFailureStatus;
    }
}

}  // namespace gstation
