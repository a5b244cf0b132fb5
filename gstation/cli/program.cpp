// Wires the subcommands together: parses the command line and runs the chosen one.
#include <iostream>
#include <stdexcept>
#include <vector>

#include "subcommands.h"

namespace gstation {

int runProgram(int argc, char **argv) {
    CLI::App app{"gstation: look angles and pass predictions for a satellite ground station"};
    app.require_subcommand(1);
    const std::vector<Subcommand> subcommands{
        addLookCommand(app),
        addPassesCommand(app),
        addServeCommand(app),
        addTrackCommand(app),
        addRotctldCommand(app),
        addRigctldCommand(app),
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    try {
        for (const Subcommand &s : subcommands) {
            if (*s.app) return s.run();
        }
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "gstation: error: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace gstation
