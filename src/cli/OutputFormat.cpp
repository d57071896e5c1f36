/*
 * Settles the output format in two independent choices, container and sample type, each starting
 * from the input's and replaced by what the user asked for. The names are looked up in two small
 * tables without regard to case. The 8-bit type is then fitted to the container, and libsndfile is
 * asked whether the combination can be written with these channels and this rate, so a bad pairing
 * is refused before an output file is made.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "CliError.h"

namespace qvcli {

namespace {

struct Name {
    const char* text;
    int code;
};

// Also used for file name extensions, which is why aif is listed beside aiff. Names must be in
// lower case, as Lookup lowers only the text it is given.
constexpr Name kContainers[] = {
    {"wav", SF_FORMAT_WAV},
    {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},
    {"flac", SF_FORMAT_FLAC},
};

// pcm8 is resolved to the signedness of the container.
constexpr Name kSampleTypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8},  {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
    {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

std::string Lower(std::string text) {
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // have with non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <size_t N>
std::optional<int> Lookup(const Name (&names)[N], const std::string& text) {
    const std::string wanted = Lower(text);
    for (const Name& name : names) {
        if (wanted == name.text) return name.code;
    }
    return std::nullopt;
}

// WAV keeps its 8-bit samples unsigned; AIFF and FLAC keep them signed.
int EightBitFor(int major) { return major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8; }

// libsndfile major format for "wav", "aiff" or "flac"; nothing for other names.
std::optional<int> ParseContainer(const std::string& name) { return Lookup(kContainers, name); }

// libsndfile subtype for "pcm8", "pcm16", "pcm24", "pcm32", "float" or "double".
std::optional<int> ParseSampleType(const std::string& name) { return Lookup(kSampleTypes, name); }

}  // namespace

int ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& type, int channels, int rate) {
    // The mask keeps the container and drops the rest, including any byte order flag, so the
    // output uses its container's default order.
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    if (!container.empty()) {
        const auto chosen = ParseContainer(container);
        if (!chosen) throw UsageError("unknown --format '" + container + "' (wav, aiff, flac)");
        major = *chosen;
    } else {
        std::string extension = std::filesystem::path(outputPath).extension().string();
        // extension() includes the dot: out.WAV gives .WAV, then WAV, which matches wav. An
        // extension not in the table is no error and leaves the input's container in place.
        if (!extension.empty()) extension.erase(0, 1);
        if (const auto byName = ParseContainer(extension)) major = *byName;
    }
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    if (!type.empty()) {
        const auto chosen = ParseSampleType(type);
        if (!chosen) {
            throw UsageError("unknown --type '" + type +
                             "' (pcm8, pcm16, pcm24, pcm32, float, double)");
        }
        subtype = *chosen;
    }
    // Has to follow both choices. An unsigned 8-bit WAV written to out.aiff arrives here as PCM_U8
    // with an AIFF major and becomes PCM_S8.
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) subtype = EightBitFor(major);

    SF_INFO info{};
    info.format = major | subtype;
    info.channels = channels;
    info.samplerate = rate;
    // Catches, for example, a float WAV sent to out.flac without --type, since FLAC holds no float
    // samples.
    if (!sf_format_check(&info)) {
        SF_FORMAT_INFO majorInfo{};
        majorInfo.format = major;
        // Needs no open file, hence the null handle. If libsndfile does not know the format the
        // name stays null, and the message uses a general phrase.
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &majorInfo, sizeof(majorInfo));
        SF_FORMAT_INFO subInfo{};
        subInfo.format = subtype;
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &subInfo, sizeof(subInfo));
        const std::string channelText =
            std::to_string(channels) + (channels == 1 ? " channel" : " channels");
        throw UsageError(std::string("cannot write ") +
                         (subInfo.name ? subInfo.name : "these samples") + " with " + channelText +
                         " as " + (majorInfo.name ? majorInfo.name : "this container") +
                         "; choose another --type or --format");
    }
    return info.format;
}

}  // namespace qvcli
