// The scripted serial line under the transceiver fuzz target: the transceiver's answers come
// in chunks, one chunk made visible by each write of the library (the first one at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace fuzzline {

struct Line {
    std::deque<uint8_t> input;                  // received, waiting to be read
    std::vector<std::vector<uint8_t>> pending;  // chunks still to come, in order
    std::size_t nextChunk = 0;
    int32_t tick = 0;
    std::size_t writes = 0;
    std::size_t writtenBytes = 0;
    std::size_t writesBeforeDeath = 0;  // the line dies after this many writes; 0: never

    void ReleaseNextChunk();
};

Line &line();

}  // namespace fuzzline
