// The subcommands of gstation: each file of this folder declares one subcommand's options
// and returns how to run it; program.cpp wires them together.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <functional>
#include <ostream>

namespace gstation {

struct Subcommand {
    CLI::App *app = nullptr;   // the parsed subcommand, to tell which one was chosen
    std::function<int()> run;  // runs it; throws std::runtime_error for a failure
};

Subcommand addLookCommand(CLI::App &app);
Subcommand addPassesCommand(CLI::App &app);
Subcommand addListCommand(CLI::App &app);
Subcommand addConvertCommand(CLI::App &app);
Subcommand addServeCommand(CLI::App &app);
Subcommand addTrackCommand(CLI::App &app);
Subcommand addScheduleCommand(CLI::App &app);
Subcommand addRunCommand(CLI::App &app);
Subcommand addRotctldCommand(CLI::App &app);
Subcommand addRigctldCommand(CLI::App &app);
Subcommand addUpdateCommand(CLI::App &app);
Subcommand addTransmittersCommand(CLI::App &app);

// What `gstation update` does without options (the station file's sources, else the
// default ones), its lines on `out`; the number of sources that failed. For `gstation run`.
struct StationFile;
std::size_t refreshCache(const StationFile *file, std::ostream &out);

// The whole program on an argument vector: parses it, runs the chosen subcommand and
// returns the exit status. Writes to std::cout and std::cerr; usable in-process.
int runProgram(int argc, char **argv);

}  // namespace gstation
