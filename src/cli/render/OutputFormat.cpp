/*
 * Settles which libsndfile format the output gets. ChooseOutputFormat combines a container and a
 * sample type from the user's wishes and the input's format, and has libsndfile confirm that the
 * pair can be written. FitOutputFormat takes a format and a length in frames and checks that the
 * samples fit the container's size fields, moving WAV to RF64 where they do not. Both throw a
 * UsageError that names the format in libsndfile's own words where it has them.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "toolbox/CliError.h"
#include "toolbox/NumberText.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

namespace {

// The code is a major format in the container table and a subtype in the sample type table; the
// two are combined with a bitwise or.
struct Name {
    const char* text;
    int code;
};

// Serves file name extensions as well as --format, hence the second spelling of AIFF.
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

template <size_t N>
std::optional<int> Lookup(const Name (&names)[N], const std::string& text) {
    // Only the user's text is lowered, so the names in the tables must be in lower case.
    const std::string wanted = LowerCase(text);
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

// Bytes of one sample of `subtype`; 0 for a coded one whose size is not fixed.
int SampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        // FitOutputFormat takes 0 as a size it cannot work out and lets the format pass.
        default: return 0;
    }
}

// Containers whose sizes are 64-bit, or that keep none (a FLAC stream counts its samples in
// 36 bits, far beyond the frames a render can address).
bool HoldsAnyLength(int major) {
    switch (major) {
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_CAF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG: return true;
        // A container not listed here is held to the 32-bit limit.
        default: return false;
    }
}

std::string ContainerName(int major) {
    SF_FORMAT_INFO info{};
    info.format = major;
    // This query needs no open file, hence the null handle. The name stays null for a format
    // libsndfile does not know.
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info));
    return info.name != nullptr ? info.name : "this container";
}

}  // namespace

int FitOutputFormat(int format, int channels, double rate, int64_t frames,
                    const std::string& name) {
    // 32-bit chunk sizes, less room for the header and its optional chunks.
    constexpr int64_t kMaxDataBytes = (int64_t{1} << 32) - 4096;
    const int major = format & SF_FORMAT_TYPEMASK;
    // Bytes of one frame over all channels: 24-bit stereo takes 3 * 2 = 6.
    const int64_t frameBytes = int64_t{SampleBytes(format & SF_FORMAT_SUBMASK)} * channels;
    // Dividing the limit avoids a product that could overflow, and the test for 0 must come before
    // the division. At 6 bytes a frame the limit is 4294963200 / 6 = 715827200 frames.
    if (HoldsAnyLength(major) || frameBytes == 0 || frames <= kMaxDataBytes / frameBytes) {
        return format;
    }
    // The sample type is kept; only the container changes.
    if (major == SF_FORMAT_WAV) return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    const double gigabytes = static_cast<double>(frames * frameBytes) / 1e9;
    const int64_t maxFrames = kMaxDataBytes / frameBytes;
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f GB", gigabytes);
    throw UsageError(name + " would hold " + text + " of samples (" + FormatClock(frames / rate) +
                     "); " + ContainerName(major) + " holds at most 4 GiB, " +
                     FormatClock(static_cast<double>(maxFrames) / rate) + " (" +
                     std::to_string(maxFrames) +
                     " frames) of these: render less, or write WAV (as RF64) or FLAC");
}

int ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& container,
                       const std::string& type, int channels, int rate) {
    // The input's container is the fallback, an extension found in the table overrides it, and
    // --format overrides both.
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    if (!container.empty()) {
        const auto chosen = ParseContainer(container);
        if (!chosen) throw UsageError("unknown --format '" + container + "' (wav, aiff, flac)");
        major = *chosen;
    } else {
        std::string extension = std::filesystem::path(outputPath).extension().string();
        // The extension comes with its dot, which the table's names lack.
        if (!extension.empty()) extension.erase(0, 1);
        // An unknown extension is no error: the input's container stays, so a FLAC input written
        // to out.xyz is still FLAC.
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
    // Has to wait until both container and type are settled. An 8-bit AIFF input written as WAV
    // turns from signed to unsigned here, as does pcm8 asked for by name.
    if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) subtype = EightBitFor(major);

    SF_INFO info{};
    info.format = major | subtype;
    info.channels = channels;
    info.samplerate = rate;
    // Judges container, type, channels and rate together; float samples in FLAC, for example, are
    // refused.
    if (!sf_format_check(&info)) {
        SF_FORMAT_INFO majorInfo{};
        majorInfo.format = major;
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
