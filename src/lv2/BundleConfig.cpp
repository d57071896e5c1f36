/*
 * Converts a bundle's configuration between a BundleConfig and key=value text. Reading first
 * fetches the whole file under type and size limits, then gathers its lines in a map, and only
 * then checks the values together, so the order of the lines does not matter. The position list
 * has a writer and a stricter reader that must agree on one format. Failures come back as false
 * with a message that starts with the path.
 */
#include "BundleConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "TurtleText.h"

namespace qvlv2 {

namespace {

// Joins in the order given without sorting, so the vector must already rise for ReadPositionList
// to take the text back. An empty vector gives empty text, which reads back as an empty list.
std::string PositionList(const std::vector<int32_t>& positions) {
    std::string text;
    for (const int32_t position : positions) {
        if (!text.empty()) text += ',';
        text += std::to_string(position);
    }
    return text;
}

// "1,3": distinct positions 1..sliders, one digit each, in rising order.
bool ReadPositionList(const std::string& text, int sliders, std::vector<int32_t>& positions) {
    positions.clear();
    // Each step takes a digit and the separator after it: "1,3" reads '1' at 0 and '3' at 2, while
    // "12" fails because no comma follows the '1'.
    for (size_t i = 0; i < text.size(); i += 2) {
        const int position = text[i] - '0';
        const bool separated = i + 1 == text.size() || text[i + 1] == ',';
        if (position < 1 || position > sliders || !separated) return false;
        // Demanding a strict rise refuses duplicates as well as disorder.
        if (!positions.empty() && position <= positions.back()) return false;
        positions.push_back(position);
    }
    // A trailing comma passes the loop, since "1," ends after one step, so it is refused here.
    return text.empty() || text.back() != ',';
}

}  // namespace

std::string ConfigText(const BundleConfig& config) {
    return "# Written by qvhost lv2: the effect the bridge library in this folder runs.\n"
           "effect=" + config.effectFile + "\n" +
           "match=" + PercentEncode(config.matchName) + "\n" +
           "sliders=" + std::to_string(config.sliders) + "\n" +
           "stereo=" + config.stereoUri + "\n" +
           "mono=" + config.monoUri + "\n" +
           "new-pass=" + PositionList(config.newPassSliders) + "\n";
}

namespace {

// The file's text, read only when it is a regular file of at most kMaxConfigBytes: a host
// scanning bundles must not wait on a pipe or read a device without end.
bool ReadConfigText(const std::string& path, std::string& text, std::string& error) {
    // O_NONBLOCK lets the open of a pipe return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    // Asking the descriptor rather than the path ties the checks to the very file that is read
    // below. From here on ok carries any failure down to the single close.
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
    } else if (!S_ISREG(info.st_mode)) {
        error = path + ": is no regular file; write the bundle again with qvhost lv2";
        ok = false;
    } else if (info.st_size > kMaxConfigBytes) {
        error = path + ": larger than " + std::to_string(kMaxConfigBytes) +
                " bytes, so no bundle configuration; write the bundle again with qvhost lv2";
        ok = false;
    }
    // One byte more than allowed tells a file that grew since.
    std::string buffer(static_cast<size_t>(kMaxConfigBytes) + 1, '\0');
    size_t length = 0;
    // A read may deliver less than asked, so this goes on until the end of the file, an error or a
    // full buffer.
    while (ok && length < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        // A signal interrupted the read before any data came; it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": cannot be read (" + std::strerror(errno) + ")";
            ok = false;
        }
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    if (ok && length > kMaxConfigBytes) {
        error = path + ": larger than " + std::to_string(kMaxConfigBytes) +
                " bytes, so no bundle configuration; write the bundle again with qvhost lv2";
        ok = false;
    }
    ::close(fd);
    if (ok) text.assign(buffer, 0, length);
    return ok;
}

}  // namespace

bool ReadConfig(const std::string& path, BundleConfig& config, std::string& error) {
    std::string text;
    if (!ReadConfigText(path, text, error)) return false;
    std::istringstream in(text);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        // Only the first '=' splits, so "a=b=c" gives key a the value "b=c". A repeated key keeps
        // its last value, and a line without '=' is skipped.
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // The fields are filled before the checks below, so config is meaningful only when the result
    // is true. A missing key reads as an empty string.
    config.effectFile = values["effect"];
    config.stereoUri = values["stereo"];
    config.monoUri = values["mono"];
    const std::string& sliders = values["sliders"];
    const bool slidersOk = sliders.size() == 1 && sliders[0] >= '0' && sliders[0] <= '6';
    // A bad count becomes 0, which gives the position check below a defined limit; slidersOk still
    // makes the whole read fail.
    config.sliders = slidersOk ? sliders[0] - '0' : 0;
    // The effect file must stay inside the bundle.
    const bool fileOk = !config.effectFile.empty() &&
                        config.effectFile.find('/') == std::string::npos &&
                        config.effectFile != "." && config.effectFile != "..";
    // Bundles written before the key existed name no slider.
    const bool newPassOk = ReadPositionList(values["new-pass"], config.sliders,
                                            config.newPassSliders);
    if (!fileOk || !slidersOk || !newPassOk || !PercentDecode(values["match"], config.matchName) ||
        !IsSafeAbsoluteUri(config.stereoUri) || !IsSafeAbsoluteUri(config.monoUri)) {
        error = path + ": damaged; write the bundle again with qvhost lv2";
        return false;
    }
    return true;
}

}  // namespace qvlv2
