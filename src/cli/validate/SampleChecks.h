// Test sounds and what the validator looks for in an effect's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qvhost/SoundFormat.h>

namespace qvvalidate {

using Frames = std::vector<unsigned char>;

// `sound.frames` frames of white noise at half of full scale in the sound's sample type.
Frames NoiseFrames(const qvhost::SoundFormat& sound, uint64_t seed);
// "float stereo 44100 Hz" and the like.
std::string Describe(const qvhost::SoundFormat& sound);

// The first NaN, infinite or subnormal float sample as "NaN at frame F, channel C"; empty when
// there is none or the format is not float. `frame`, when given, gets F.
std::string FindBadFloat(const Frames& frames, const qvhost::SoundFormat& sound, int64_t* frame = nullptr);
// Fails the test, naming `where`, at the first such sample.
void RequireCleanFloats(const Frames& frames, const qvhost::SoundFormat& sound, const std::string& where);
// Root mean square of frames [begin, end) at full scale 1.0.
double Rms(const Frames& frames, const qvhost::SoundFormat& sound, size_t begin, size_t end);
// The first frame at which two renders differ, or -1 when they are byte for byte the same
// (a length difference counts from the shorter one's end).
int64_t FirstDifference(const Frames& a, const Frames& b, const qvhost::SoundFormat& sound);

}  // namespace qvvalidate
