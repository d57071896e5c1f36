/*
 * Makes repeatable noise in a sound's sample type and measures rendered bytes: level, first bad
 * float, first differing frame. Samples are interleaved, so channel c of frame f is sample f *
 * channels + c, and the SoundFormat passed in must describe the buffer it comes with. Rms decodes
 * samples to a common scale, while FirstDifference works on raw bytes. Nothing is kept between
 * calls.
 */
#include "SampleChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Random.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// The index counts samples, not frames, and is not checked against the buffer. The bytes are
// copied out because the buffer promises no alignment for wider types. Integers are divided by the
// size of their negative limit, so -32768 and -128 both read as -1.0.
double SampleAt(const Frames& frames, const qvhost::SoundFormat& sound, size_t index) {
    const unsigned char* at = frames.data() + index * static_cast<size_t>(sound.bytesPerSample);
    if (sound.format == 2) {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    if (sound.bytesPerSample == 2) {
        int16_t value;
        std::memcpy(&value, at, sizeof value);
        return value / 32768.0;
    }
    return static_cast<int8_t>(*at) / 128.0;
}

}  // namespace

Frames NoiseFrames(const qvhost::SoundFormat& sound, uint64_t seed) {
    Random random(seed);
    // Negative counts become 0 and give an empty buffer; converted to size_t as they are, they
    // would ask for a huge one.
    const size_t samples = static_cast<size_t>(std::max(sound.frames, 0)) * std::max<int>(sound.channels, 0);
    Frames frames(samples * static_cast<size_t>(std::max<int>(sound.bytesPerSample, 0)));
    for (size_t i = 0; i < samples; ++i) {
        // One draw per sample whatever the type, so a seed gives the same noise shape in each
        // format. The integer peak is half of full scale: 0.5 * 32767 rounds to 16384.
        const double value = random.Uniform(-0.5, 0.5);
        unsigned char* at = frames.data() + i * static_cast<size_t>(sound.bytesPerSample);
        if (sound.format == 2 && sound.bytesPerSample == 4) {
            const auto sample = static_cast<float>(value);
            std::memcpy(at, &sample, sizeof sample);
        } else if (sound.bytesPerSample == 2) {
            const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
            std::memcpy(at, &sample, sizeof sample);
        } else if (sound.bytesPerSample == 1) {
            *at = static_cast<unsigned char>(static_cast<int8_t>(std::lround(value * 127.0)));
        }
    }
    return frames;
}

std::string Describe(const qvhost::SoundFormat& sound) {
    std::string type = sound.format == 2 ? "float" : std::to_string(8 * sound.bytesPerSample) + "-bit";
    std::string channels = sound.channels == 1   ? "mono"
                           : sound.channels == 2 ? "stereo"
                                                 : std::to_string(sound.channels) + " channels";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g Hz", sound.rate);
    return type + " " + channels + " " + rate;
}

// Zero of either sign is accepted. Samples are counted from the buffer, not from the sound's
// length, since a pass may cover part of the sound. In stereo, sample 7 is reported as frame 3,
// channel 1. The frame is relative to the buffer, and the pointer's target stays untouched when
// nothing is found.
std::string FindBadFloat(const Frames& frames, const qvhost::SoundFormat& sound, int64_t* frame) {
    if (sound.format != 2 || sound.bytesPerSample != 4 || sound.channels <= 0) return {};
    const size_t samples = frames.size() / 4;
    for (size_t i = 0; i < samples; ++i) {
        float value;
        std::memcpy(&value, frames.data() + 4 * i, sizeof value);
        const int kind = std::fpclassify(value);
        if (kind == FP_NORMAL || kind == FP_ZERO) continue;
        const char* what = kind == FP_NAN ? "NaN" : kind == FP_INFINITE ? "infinity" : "subnormal";
        char text[160];
        std::snprintf(text, sizeof text, "%s (%g) at frame %zu, channel %zu", what, value,
                      i / static_cast<size_t>(sound.channels), i % static_cast<size_t>(sound.channels));
        if (frame != nullptr) *frame = static_cast<int64_t>(i / static_cast<size_t>(sound.channels));
        return text;
    }
    return {};
}

void RequireCleanFloats(const Frames& frames, const qvhost::SoundFormat& sound, const std::string& where) {
    const std::string bad = FindBadFloat(frames, sound);
    if (!bad.empty()) Fail(where + ": " + bad + " for finite input");
}

// Pools all channels into one level. The range is relative to the buffer and must lie inside it;
// an empty range gives 0 instead of dividing by zero.
double Rms(const Frames& frames, const qvhost::SoundFormat& sound, size_t begin, size_t end) {
    const size_t channels = static_cast<size_t>(std::max<int>(sound.channels, 1));
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = begin * channels; i < end * channels; ++i) {
        const double value = SampleAt(frames, sound, i);
        sum += value * value;
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// Floats are compared as bytes, so 0.0 and -0.0 differ.
int64_t FirstDifference(const Frames& a, const Frames& b, const qvhost::SoundFormat& sound) {
    const size_t bytesPerFrame = std::max<size_t>(sound.BytesPerFrame(), 1);
    const auto mismatch = std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), b.size())),
                                        b.begin());
    if (mismatch.first == a.begin() + static_cast<ptrdiff_t>(std::min(a.size(), b.size())) &&
        a.size() == b.size()) {
        return -1;
    }
    // Rounds the byte offset down to its frame: with 4 bytes per frame, byte 10 lies in frame 2.
    // If one buffer is 400 bytes and the other continues it to 408, the answer is 100.
    return static_cast<int64_t>((mismatch.first - a.begin()) / static_cast<ptrdiff_t>(bytesPerFrame));
}

}  // namespace qvvalidate
