// Writes a generated catalogue of COUNT two-line sets (default 30000) made from the real
// sets of satellites-2018.tle, for the benchmark of the whole-catalogue search. Copy k of
// a real set has its ascending node turned by 137.5 degrees times k, its mean anomaly by
// 222.5 degrees times k, and its epoch moved by k times 0.37 days (wrapped into 7 days),
// so that the copies spread over the sky and the week; catalog numbers from 100000 on.
// These are not real satellites.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "elements/tle.h"

int main(int argc, char **argv) {
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30000;
    std::string path = std::string(GS_SHARED_DATA_DIR) + "/satellites-2018.tle";
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    auto real = gstation::parseElementSets(text.str(), path).sets;
    if (real.empty() || count < 1 || count > 200000) {
        std::cerr << "usage: generate_catalogue [COUNT up to 200000] (needs " << path << ")\n";
        return 2;
    }
    for (long i = 0; i < count; ++i) {
        gstation::ElementSet s = real[static_cast<std::size_t>(i) % real.size()];
        long k = i / static_cast<long>(real.size());
        s.catalogNumber = 100000 + static_cast<int>(i);
        s.name = s.name + " #" + std::to_string(k);
        s.ascendingNode = std::fmod(s.ascendingNode + 137.5 * static_cast<double>(k), 360.0);
        s.meanAnomaly = std::fmod(s.meanAnomaly + 222.5 * static_cast<double>(k), 360.0);
        s.epochDay = 14.0 + std::fmod(s.epochDay - 14.0 + 0.37 * static_cast<double>(k), 7.0);
        std::string line1, line2, why;
        if (!gstation::formatElementLines(s, line1, line2, why)) {
            std::cerr << s.label() << ": " << why << "\n";
            return 1;
        }
        std::cout << s.name << "\n" << line1 << "\n" << line2 << "\n";
    }
    return std::cout.flush() ? 0 : 1;
}
