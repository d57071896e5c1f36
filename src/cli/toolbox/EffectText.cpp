/*
 * Turns texts in an effect's notation into plain ones, by cutting a key off its default and by
 * replacing line-break marks.
 */
#include "toolbox/EffectText.h"

namespace qvcli {

std::string DefaultTextOfKey(const std::string& keyed) {
    const auto equals = keyed.find('=');
    return equals == std::string::npos ? keyed : keyed.substr(equals + 1);
}

std::string WithLineBreaks(const std::string& text) {
    static const std::string kBreak = "#{cr}";
    std::string out;
    // First byte not yet copied: in "A#{cr}B" the mark is at 1, so copying resumes at 6.
    size_t begin = 0;
    for (auto at = text.find(kBreak); at != std::string::npos; at = text.find(kBreak, begin)) {
        out.append(text, begin, at - begin);
        out += '\n';
        begin = at + kBreak.size();
    }
    out.append(text, begin, std::string::npos);
    return out;
}

}  // namespace qvcli
