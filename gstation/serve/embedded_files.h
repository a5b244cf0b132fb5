// The page, style sheet and script of the dashboard, compiled into the program from
// gstation/serve/assets/ so that it serves them from any folder.
#pragma once

#include <string_view>

namespace gstation {

struct EmbeddedFile {
    std::string_view name;  // path under assets/, as "index.html"
    std::string_view data;
};

// The file of that name, or nullptr.
const EmbeddedFile *findEmbeddedFile(std::string_view name);

}  // namespace gstation
