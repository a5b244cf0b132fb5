// Started without the example driver on LD_LIBRARY_PATH: it runs itself again with it and
// then finds the rotor device bound.
#include <cstdio>
#include <string>

#include "azelgate.h"
#include "devices/simulated_station.h"

int main(int, char **argv) {
    std::string why;
    if (!gstation::relaunchWithExampleRotorDriver(argv, why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    std::printf("rotor devices %u\n", static_cast<unsigned>(ROTORGETNUMDEVS()));
    return ROTORGETNUMDEVS() == 1 ? 0 : 1;
}
