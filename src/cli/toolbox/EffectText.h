// Texts as effects hand them to the host: localisation keys with their default, and the
// line-break markup of the about text.
#pragma once

#include <string>

namespace qvcli {

// The default text of a localisation key "KEY=Default": the part after the first '='; a text
// without '=' is its own default.
std::string DefaultTextOfKey(const std::string& keyed);

// "#{cr}" marks a line break in an effect's texts.
std::string WithLineBreaks(const std::string& text);

}  // namespace qvcli
