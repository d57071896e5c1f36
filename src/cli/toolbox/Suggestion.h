// "did you mean `render`?": the known name a mistyped word was most likely meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvcli {

// The name among `names` closest to `typed`, ignoring case, when it is near enough to be a
// slip of the keyboard (a letter or two left out, doubled, swapped or wrong); empty otherwise.
std::string ClosestName(std::string_view typed, const std::vector<std::string>& names);

}  // namespace qvcli
