// Sun's fdlibm method: the argument is reduced to r in [-pi/4, pi/4] with its quadrant, by a
// Cody-Waite subtraction of up to three parts of pi/2 for |x| below 2^20 pi/2 and by an exact
// multiplication with the bits of 2/pi above, and then cos or sin of r (with r's tail) comes from
// fdlibm's minimax polynomials. Only IEEE double additions and multiplications in a fixed order
// (the project compiles without contraction to fused multiply-adds), and integers.
#include "PortableCosine.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace qvhost {

namespace {

constexpr double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// cos(x + y) for |x + y| <= pi/4, y the tail of x, and sin likewise.
double KernelCos(double x, double y) {
    constexpr double c1 = FromBits(0x3FA555555555554CULL);
    constexpr double c2 = FromBits(0xBF56C16C16C15177ULL);
    constexpr double c3 = FromBits(0x3EFA01A019CB1590ULL);
    constexpr double c4 = FromBits(0xBE927E4F809C52ADULL);
    constexpr double c5 = FromBits(0x3E21EE9EBDB4B1C4ULL);
    constexpr double c6 = FromBits(0xBDA8FAE9BE8838D4ULL);
    const double z = x * x;
    double w = z * z;
    const double r = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
    const double hz = 0.5 * z;
    w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

double KernelSin(double x, double y) {
    constexpr double s1 = FromBits(0xBFC5555555555549ULL);
    constexpr double s2 = FromBits(0x3F8111111110F8A6ULL);
    constexpr double s3 = FromBits(0xBF2A01A019C161D5ULL);
    constexpr double s4 = FromBits(0x3EC71DE357B1FE7DULL);
    constexpr double s5 = FromBits(0xBE5AE5E68A2B9CEBULL);
    constexpr double s6 = FromBits(0x3DE5D93A5ACFD57CULL);
    const double z = x * x;
    const double w = z * z;
    const double r = s2 + z * (s3 + z * s4) + z * w * (s5 + z * s6);
    const double v = z * x;
    return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

int Exponent(double x) { return static_cast<int>((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF); }

struct Reduced {
    int quadrant;  // modulo 4
    double head, tail;
};

// x - n pi/2 for the nearest n, subtracting pi/2 in parts of 33 bits (n fits in 20 bits, so each
// product n * part is exact) as far as the cancellation needs.
Reduced CodyWaite(double x) {
    constexpr double invPio2 = FromBits(0x3FE45F306DC9C883ULL);
    constexpr double pio2_1 = FromBits(0x3FF921FB54400000ULL), pio2_1t = FromBits(0x3DD0B4611A626331ULL);
    constexpr double pio2_2 = FromBits(0x3DD0B4611A600000ULL), pio2_2t = FromBits(0x3BA3198A2E037073ULL);
    constexpr double pio2_3 = FromBits(0x3BA3198A2E000000ULL), pio2_3t = FromBits(0x397B839A252049C1ULL);
    constexpr double toInteger = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    const double n = (x * invPio2 + toInteger) - toInteger;
    double r = x - n * pio2_1;
    double w = n * pio2_1t;
    double head = r - w;
    const int e = Exponent(x);
    if (e - Exponent(head) > 16) {
        const double t = r;
        w = n * pio2_2;
        r = t - w;
        w = n * pio2_2t - ((t - r) - w);
        head = r - w;
        if (e - Exponent(head) > 49) {
            const double t2 = r;
            w = n * pio2_3;
            r = t2 - w;
            w = n * pio2_3t - ((t2 - r) - w);
            head = r - w;
        }
    }
    return {static_cast<int>(static_cast<int64_t>(n) & 3), head, (r - head) - w};
}

// 2/pi in binary, 64 bits a word, from the first bit after the point on.
constexpr uint64_t kTwoOverPi[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561,
    0xb7246e3a424dd2e0, 0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484,
    0xe99c7026b45f7e41, 0x3991d639835339f4, 0x9c845f8bbdf9283b, 0x1ff897ffde05980f,
    0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d, 0x7527bac7ebe5f17b,
    0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab, 0xf0cfbc209af4361d};
constexpr int kTwoOverPiBits = 64 * int(sizeof kTwoOverPi / sizeof kTwoOverPi[0]);

// 64 bits of 2/pi from bit `first` after the point on (bits before the point are zero).
uint64_t TwoOverPiBits(int first) {
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        const int at = first + i;  // 1 is the first bit after the point
        uint64_t bit = 0;
        if (at >= 1 && at <= kTwoOverPiBits) {
            bit = (kTwoOverPi[(at - 1) / 64] >> (63 - (at - 1) % 64)) & 1;
        }
        bits = (bits << 1) | bit;
    }
    return bits;
}

// For x >= 2^20 pi/2: x = m 2^k with m an integer of 53 bits, so x 2/pi modulo 4 needs only
// the bits of 2/pi from 2^-(k-1) on; 192 of them give its fraction to far beyond the 2^-61 that
// the closest double to a multiple of pi/2 comes. The fraction's 128 bits become a double-double
// and are multiplied by pi/2.
Reduced PayneHanek(double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int k = Exponent(x) - 1075;  // x = m 2^k, k >= -32 here
    // P = m W, W the 192 bits from 2^-(k-1) on, so x 2/pi = P 2^-190 modulo 4 (bits 190 and 191
    // of P are the quadrant).
    const uint64_t w[3] = {TwoOverPiBits(k - 1), TwoOverPiBits(k + 63), TwoOverPiBits(k + 127)};
    using U128 = unsigned __int128;
    U128 p2 = U128(m) * w[2];
    U128 p1 = U128(m) * w[1] + (p2 >> 64);
    U128 p0 = U128(m) * w[0] + (p1 >> 64);
    // P's words from the top: p0 (up to 117 bits), then the low halves of p1 and p2.
    const uint64_t top = static_cast<uint64_t>(p0);        // bits 128..191
    const uint64_t middle = static_cast<uint64_t>(p1);     // bits 64..127
    int quadrant = static_cast<int>(top >> 62);
    uint64_t hi = top << 2 | middle >> 62;                 // the fraction's first 64 bits
    uint64_t lo = middle << 2 | static_cast<uint64_t>(p2) >> 62;
    // Round to the nearest quadrant: a fraction above one half counts from the next one down.
    const bool negative = (hi >> 63) != 0;
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        hi = ~hi;
        lo = ~lo;  // 1 - f, to within 2^-128
    }
    constexpr double two64 = 18446744073709551616.0;
    const double hiRounded = static_cast<double>(hi);  // hi < 2^63 here
    const auto hiRest = static_cast<int64_t>(hi - static_cast<uint64_t>(hiRounded));
    const double fHi = hiRounded / two64;
    const double fLo = (static_cast<double>(hiRest) + static_cast<double>(lo) / two64) / two64;
    // r = f pi/2 (in double-double), the sign of a fraction counted down.
    constexpr double pio2Hi = FromBits(0x3FF921FB54442D18ULL), pio2Lo = FromBits(0x3C91A62633145C07ULL);
    const double f = fHi + fLo;
    const double fTail = fLo - (f - fHi);
    // f * pio2Hi exactly as head + tail, by Dekker's splitting.
    constexpr double split = 134217729.0;  // 2^27 + 1
    const auto splitParts = [](double a, double& aHi, double& aLo) {
        const double t = split * a;
        aHi = t - (t - a);
        aLo = a - aHi;
    };
    double aHi, aLo, bHi, bLo;
    splitParts(f, aHi, aLo);
    splitParts(pio2Hi, bHi, bLo);
    const double product = f * pio2Hi;
    const double productTail = ((aHi * bHi - product) + aHi * bLo + aLo * bHi) + aLo * bLo;
    const double tail = productTail + (f * pio2Lo + fTail * pio2Hi);
    double head = product + tail;
    double rest = tail - (head - product);
    if (negative) {
        head = -head;
        rest = -rest;
    }
    return {quadrant, head, rest};
}

}  // namespace

double PortableCos(double x) {
    const double magnitude = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63));
    if (!(magnitude <= std::numeric_limits<double>::max())) return x - x;  // NaN, infinity
    if (magnitude <= FromBits(0x3FE921FB54442D18ULL)) {  // pi/4
        if (magnitude < 0x1p-27) return 1.0;
        return KernelCos(x, 0.0);
    }
    constexpr double kCodyWaiteLimit = 1647099.3291652855;  // 2^20 pi/2
    // cos is even: the multiplication reduces the magnitude.
    const Reduced r = magnitude < kCodyWaiteLimit ? CodyWaite(x) : PayneHanek(magnitude);
    switch (r.quadrant) {
        case 0: return KernelCos(r.head, r.tail);
        case 1: return -KernelSin(r.head, r.tail);
        case 2: return -KernelCos(r.head, r.tail);
        default: return KernelSin(r.head, r.tail);
    }
}

}  // namespace qvhost
