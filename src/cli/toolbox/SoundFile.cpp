#include "toolbox/SoundFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "toolbox/NumberText.h"

namespace qvcli {

namespace {

// The number after "KEY :" on a line of libsndfile's log of how it parsed the header.
std::optional<int64_t> LogNumber(std::string_view log, std::string_view key) {
    for (size_t begin = 0; begin < log.size();) {
        const size_t end = std::min(log.find('\n', begin), log.size());
        std::string_view line = Trim(log.substr(begin, end - begin));
        begin = end + 1;
        if (!line.starts_with(key)) continue;
        line = Trim(line.substr(key.size()));
        if (!line.starts_with(':')) continue;
        line = Trim(line.substr(1));
        int64_t value = 0;
        if (std::from_chars(line.data(), line.data() + line.size(), value).ec == std::errc()) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

// libsndfile's reason without its decoration: "System error : No such file or directory." reads
// better as "No such file or directory" after our own "cannot read PATH: ".
std::string SndfileError(SNDFILE* file) {
    std::string text = sf_strerror(file);
    for (const std::string_view prefix : {"System error : ", "Error : "}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
    }
    if (text.ends_with('.')) text.pop_back();
    return text;
}

std::optional<int64_t> PromisedFrames(SNDFILE* file) {
    std::string log(8192, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(strnlen(log.data(), log.size()));
    if (const auto frames = LogNumber(log, "Frames")) return frames;
    const auto bytes = LogNumber(log, "data");
    const auto blockAlign = LogNumber(log, "Block Align");
    if (bytes && blockAlign && *blockAlign > 0) return *bytes / *blockAlign;
    return std::nullopt;
}

}  // namespace qvcli
