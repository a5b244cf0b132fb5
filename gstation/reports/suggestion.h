// "Did you mean ...?": the known name nearest a mistyped one, for the messages that refuse
// an unknown subcommand, option or item.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gstation {

// The name of `known` that `typo` most likely meant: one a few edits away (a letter left
// out, doubled, swapped or wrong), or one the typo starts with ("--satellite" for "--sat").
// Nothing when no name is near enough to be a likely meaning.
std::optional<std::string> nearestName(std::string_view typo,
                                       const std::vector<std::string> &known);

// "; did you mean X?" for the nearest name, else an empty text.
std::string didYouMean(std::string_view typo, const std::vector<std::string> &known);

}  // namespace gstation
