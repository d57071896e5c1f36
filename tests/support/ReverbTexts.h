// The reverb's messages, as the tests expect them in the out record.
#pragma once

inline constexpr const char* kOutOfMemoryText =
    "Reverb could not allocate enough memory to render your request.";
inline constexpr const char* kBadCacheText = "Bad audio feedback cache";
inline constexpr const char* kInitFailedText = "Reverb could not be initialized.";
