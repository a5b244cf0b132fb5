// What the pass search's tests share: the station and the start of their windows, a copy of
// a packed record field, and the shared element sets.
#pragma once

#include <exception>
#include <string>

#include "elements/catalogue.h"
#include "elements/record_mapping.h"

namespace gstation::search_fixtures {

inline const Station kStation{52.0, 4.5, 10.0};
inline constexpr UnixTime kFrom = 1516492800.0;  // 2018-01-21 00:00 UTC, a day after the epochs

// Record fields are packed: the test macros take references, so they get copies.
template <typename T>
T copy(T value) {
    return value;
}

// A file of the shared data, or why it cannot be read (the tests that need it are skipped).
inline bool loadShared(const std::string &name, Catalogue &cat, std::string &why) {
    try {
        cat = loadCatalogue(std::string(GS_SHARED_DATA_DIR) + "/" + name);
        return true;
    } catch (const std::exception &e) {
        why = e.what();
        return false;
    }
}

}  // namespace gstation::search_fixtures
