// gstation: look angles, pass predictions and tracking for a satellite ground station.
#include "cli/subcommands.h"

int main(int argc, char **argv) {
    return gstation::runProgram(argc, argv);
}
