// Wires the subcommands together: parses the command line and runs the chosen one.
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cli/options.h"
#include "cli/subcommands.h"
#include "reports/text_safety.h"

namespace gstation {

int runProgram(int argc, char **argv) {
    CLI::App app{"gstation: look angles and pass predictions for a satellite ground station"};
    app.require_subcommand(1);
    const std::vector<Subcommand> subcommands{
        addLookCommand(app),         addPassesCommand(app),  addListCommand(app),
        addConvertCommand(app),      addServeCommand(app),   addTrackCommand(app),
        addRotctldCommand(app),      addRigctldCommand(app), addUpdateCommand(app),
        addTransmittersCommand(app),
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end well; every other parse error is a usage error.
        // CLI11 echoes the arguments in its messages: escaped like every other text.
        std::ostringstream message;
        int status = app.exit(e, std::cout, message);
        std::cerr << terminalSafeLines(message.str()) << std::flush;
        return status == 0 ? 0 : kUsageStatus;
    }
    try {
        for (const Subcommand &s : subcommands) {
            if (*s.app) return s.run();
        }
        return kFailureStatus;
    } catch (const UsageError &e) {
        std::cerr << "gstation: error: " << terminalSafe(e.what()) << "\n";
        return kUsageStatus;
    } catch (const std::exception &e) {
        std::cerr << "gstation: error: " << terminalSafe(e.what()) << "\n";
        return kFailureStatus;
    }
}

}  // namespace gstation
