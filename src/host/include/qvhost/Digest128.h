// FNV-1a over 128 bits: a small digest for stamping parameter states, not a cryptographic hash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvhost {

class Digest128 {
public:
    void Add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) {
            state_ ^= p[i];
            state_ *= kPrime;
        }
    }
    template <typename T>
    void AddValue(const T& value) {
        Add(&value, sizeof value);
    }
    // The 16 bytes, least significant first.
    void Write(uint8_t out[16]) const {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(state_ >> (8 * i));
    }

private:
    using U128 = unsigned __int128;
    static constexpr U128 kPrime = (U128{1} << 88) | 0x13B;
    static constexpr U128 kOffsetBasis =
        (U128{0x6C62272E07BB0142ull} << 64) | U128{0x62B821756295C58Dull};

    U128 state_ = kOffsetBasis;
};

}  // namespace qvhost
