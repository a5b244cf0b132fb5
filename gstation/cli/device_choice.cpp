#include "cli/device_choice.h"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/simulated_station.h"

namespace gstation {

void relaunchForSimulatedRotor() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');)
        words.push_back(word);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string why;
    if (!relaunchWithExampleRotorDriver(argv.data(), why)) throw std::runtime_error(why);
}

void warnSignals(const StopOnSignals &stop) {
    std::cerr << "gstation: warning: " << stop.problem()
              << "; Ctrl-C and SIGTERM will not stop the work cleanly\n";
}

}  // namespace gstation
