/*
 * Checks the functions that keep samples and filter memory in range, comparing results bit by bit.
 * Magnitudes below FLT_MIN become a zero of the same sign, slots are clamped to kSlotLimit in
 * either direction, and a NaN becomes a zero. The scalar forms are tested against written-out
 * expectations, and the vector forms against the scalar ones on the same edges. Which vector tests
 * are built depends on REVERB_KERNEL_X86, and the AVX2 and AVX-512 parts run only on processors
 * that have them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "reverb/network/LaneOps.h"
#include "reverb/network/SampleFormats.h"
#include "reverb/network/SlotValue.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// With ==, 0.0f and -0.0f would look equal and a NaN would differ from itself; comparing bits
// settles both.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

struct Case {
    double in;
    float expected;
};

// Every edge a slot meets, as doubles, with what the slot then holds.
std::vector<Case> EdgeCases() {
    // Neighbours on either side of a bound show that the bound itself is kept: belowMin, the
    // largest subnormal, is flushed, and aboveLimit is clamped.
    const float belowMin = std::nextafter(FLT_MIN, 0.0f);
    const float aboveLimit = std::nextafter(kSlotLimit, kInf);
    const float belowLimit = std::nextafter(kSlotLimit, 0.0f);
    std::vector<Case> cases = {
        {0.0, 0.0f},
        {0.3, 0.3f},
        {kDenormMin, 0.0f},
        {belowMin, 0.0f},
        {FLT_MIN, FLT_MIN},
        {std::nextafter(FLT_MIN, 1.0f), std::nextafter(FLT_MIN, 1.0f)},
        // Rounds up to FLT_MIN as a float, so it stays.
        {double(FLT_MIN) * (1.0 - 0x1p-30), FLT_MIN},
        {double(FLT_MIN) * 0.5, 0.0f},
        {1e-300, 0.0f},
        {std::numeric_limits<double>::denorm_min(), 0.0f},
        {belowLimit, belowLimit},
        {kSlotLimit, kSlotLimit},
        {aboveLimit, kSlotLimit},
        {1e30, kSlotLimit},
        {FLT_MAX, kSlotLimit},
        {1e300, kSlotLimit},
        {kInf, kSlotLimit},
    };
    // The size is fixed before the loop because the loop grows the vector. The 17 positive cases
    // become 34, and two NaNs make 36; a mirrored zero expects -0.0f.
    const size_t positive = cases.size();
    for (size_t i = 0; i < positive; ++i) cases.push_back({-cases[i].in, -cases[i].expected});
    cases.push_back({kNaN, 0.0f});
    cases.push_back({-kNaN, -0.0f});
    return cases;
}

TEST(SlotValueTest, FlushesBelowTheNormalRangeAndHoldsTheLimit) {
    for (const Case& c : EdgeCases()) {
        EXPECT_EQ(Bits(ToSlot(c.in)), Bits(c.expected)) << c.in;
        const auto f = static_cast<float>(c.in);
        // Only doubles that a float holds exactly go on to the float form. 0.3 drops out, and so
        // does NaN, which is unequal to itself; infinity goes through.
        if (double(f) == c.in) {
            EXPECT_EQ(Bits(HoldInSlotRange(f)), Bits(c.expected)) << c.in;
        }
    }
    // The output's flush alone keeps every magnitude from FLT_MIN up, infinities included.
    for (const float f : {FLT_MIN, -kSlotLimit * 4, FLT_MAX, kInf, -kInf, 0.25f, -0.0f}) {
        EXPECT_EQ(Bits(FlushBelowNormal(f)), Bits(f)) << f;
    }
    EXPECT_EQ(Bits(FlushBelowNormal(-kDenormMin)), Bits(-0.0f));
}

// The low-pass memory keeps every double from FLT_MIN up, the sign of what it flushes, and
// turns NaN into a zero.
TEST(SlotValueTest, FilterMemoryFlushesBelowTheFloatNormalRange) {
    // Values stay doubles, so nothing rounds up to the bound: the double just below FLT_MIN is
    // flushed here, while ToSlot turns FLT_MIN * (1 - 2^-30) into FLT_MIN. There is no upper
    // limit, as 1e300 shows.
    const struct {
        double in, expected;
    } cases[] = {{double(FLT_MIN), double(FLT_MIN)},
                 {std::nextafter(double(FLT_MIN), 0.0), 0.0},
                 {-4.9e-324, -0.0},
                 {-1e-300, -0.0},
                 {-0.5, -0.5},
                 {1e300, 1e300},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : cases) {
        const uint64_t expected = std::bit_cast<uint64_t>(c.expected);
        EXPECT_EQ(std::bit_cast<uint64_t>(ToFilterMemory(c.in)), expected) << c.in;
    }
}

#if !REVERB_KERNEL_X86
// Every path of the family (the plain code and, on AArch64, NEON), lane against one value: the
// slot forms on every edge, and the rounding of integer output on halves, clamps and NaN.
template <Isa kIsa>
void ExpectLaneOpsGiveThePlainBits() {
    SCOPED_TRACE(reverb_kernel_path::Name(kIsa));
    using Ops = IsaOps<kIsa>;
    std::vector<float> floats;
    for (const Case& c : EdgeCases()) floats.push_back(static_cast<float>(c.in));
    while (floats.size() % 4 != 0) floats.push_back(1.0f);
    // Lanes are loaded four at a time. The 36 edge cases need no padding, but the loop above keeps
    // the reads inside the vector if cases are added.
    for (size_t i = 0; i < floats.size(); i += 4) {
        const FloatLanes f = LoadSlots(&floats[i]);
        const FloatLanes held = Ops::HoldInSlotRange(f), flushed = Ops::FlushBelowNormal(f);
        const DoubleLanes wide = Widen<kIsa>(f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Bits(held[k]), Bits(slot_value::HoldInSlotRange(floats[i + k]))) << floats[i + k];
            EXPECT_EQ(Bits(flushed[k]), Bits(slot_value::FlushBelowNormal(floats[i + k]))) << floats[i + k];
            EXPECT_EQ(std::bit_cast<uint64_t>(wide[k]), std::bit_cast<uint64_t>(double(floats[i + k])));
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Twelve fixed values and 9 * 2 * 3 = 54 near halves make 66, padded to 68. For k = 0 and
    // scale 127 the value is 0.5 / 127, which scales back to about 0.5, where one step either way
    // can change the rounded integer.
    std::vector<double> outputs = {0.0, -0.0, 1.0, -1.0, 1.5, -1.5, 1e300, -1e300, nan, -nan,
                                   std::numeric_limits<double>::infinity(), 4.9e-324};
    for (int k = -4; k <= 4; ++k) {
        for (double scale : {127.0, 32767.0}) {
            const double half = (k + 0.5) / scale;
            outputs.insert(outputs.end(), {half, std::nextafter(half, 1.0), std::nextafter(half, -1.0)});
        }
    }
    while (outputs.size() % 4 != 0) outputs.push_back(0.25);
    for (double scale : {Pcm8Samples::kOutScale, Pcm16Samples::kOutScale}) {
        for (size_t i = 0; i < outputs.size(); i += 4) {
            const Int32Lanes rounded = Ops::ClampAndRound(LoadLanes(&outputs[i]), scale);
            for (int k = 0; k < 4; ++k) {
                const double v = outputs[i + k];
                // The argument order decides NaN: std::max(-1.0, v) returns its first argument
                // when the comparison is false, so NaN gives -1.0 and then -scale. With the two
                // swapped, NaN would pass on to std::min and come out as 1.0.
                EXPECT_EQ(rounded[k], RoundHalfUp(std::min(1.0, std::max(-1.0, v)) * scale)) << v;
            }
        }
    }
}

TEST(SlotValueTest, EveryPathsLaneOperationsGiveThePlainBits) {
    ExpectLaneOpsGiveThePlainBits<Isa::kBaseline>();
#if REVERB_KERNEL_NEON
    ExpectLaneOpsGiveThePlainBits<Isa::kNeon>();
#endif
}
#endif

#if REVERB_KERNEL_X86

// The kernel's four frame lanes, compiled for whatever the test is built for.
void ToSlotLanes(const double* in, float* out) {
    const FloatLanes lanes = ToSlot(LoadLanes(in));
    std::memcpy(out, &lanes, sizeof lanes);
}

std::vector<double> FilterMemoryEdges() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {0.0,      -0.0,   double(FLT_MIN), std::nextafter(double(FLT_MIN), 0.0),
            4.9e-324, 1e-300, -1e-300,         1e300,
            -0.5,     nan,    -nan,            std::numeric_limits<double>::infinity()};
}

// The target attribute lets this one function use AVX2 in a build that does not assume it, so the
// caller must first check that the processor has it.
__attribute__((target("avx2"))) void ToFilterMemoryAvx2(const double* in, double* out) {
    _mm256_storeu_pd(out, ToFilterMemory(_mm256_loadu_pd(in)));
}

TEST(SlotValueTest, LaneWiseFormsGiveThePlainBits) {
    std::vector<double> values;
    for (const Case& c : EdgeCases()) values.push_back(c.in);
    while (values.size() % 4 != 0) values.push_back(1.0);
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (size_t i = 0; i < values.size(); i += 4) {
        float low[4], high[4], lanes[4];
        _mm_storeu_ps(low, ToSlot(_mm_loadu_pd(&values[i])));
        _mm_storeu_ps(high, ToSlot(_mm_loadu_pd(&values[i + 2])));
        // Each SSE2 conversion puts its two floats in the low half of the register; the upper two
        // stored lanes are ignored.
        const float sse[4] = {low[0], low[1], high[0], high[1]};
        ToSlotLanes(&values[i], lanes);
        float floats[4];
        for (int k = 0; k < 4; ++k) floats[k] = static_cast<float>(values[i + k]);
        float sseFloats[4];
        _mm_storeu_ps(sseFloats, HoldInSlotRange(_mm_loadu_ps(floats)));
        for (int k = 0; k < 4; ++k) {
            const double v = values[i + k];
            // The reference rounds to float first and then applies the range, which ToSlot must
            // match in its scalar and vector forms.
            const float plain = slot_value::HoldInSlotRange(floats[k]);
            EXPECT_EQ(Bits(ToSlot(v)), Bits(plain)) << v;
            EXPECT_EQ(Bits(sse[k]), Bits(plain)) << v;
            EXPECT_EQ(Bits(sseFloats[k]), Bits(plain)) << v;
            const float flushed = slot_value::FlushBelowNormal(floats[k]);
            EXPECT_EQ(Bits(FlushBelowNormal(floats[k])), Bits(flushed)) << v;
            EXPECT_EQ(Bits(lanes[k]), Bits(plain)) << v;
        }
    }

    std::vector<double> memories = FilterMemoryEdges();
    while (memories.size() % 4 != 0) memories.push_back(2.0);
    for (size_t i = 0; i < memories.size(); i += 4) {
        double sse[4], wide[4];
        _mm_storeu_pd(sse, ToFilterMemory(_mm_loadu_pd(&memories[i])));
        _mm_storeu_pd(sse + 2, ToFilterMemory(_mm_loadu_pd(&memories[i + 2])));
        if (avx2) ToFilterMemoryAvx2(&memories[i], wide);
        for (int k = 0; k < 4; ++k) {
            const uint64_t plain = std::bit_cast<uint64_t>(ToFilterMemory(memories[i + k]));
            EXPECT_EQ(std::bit_cast<uint64_t>(sse[k]), plain) << memories[i + k];
            // wide is filled only when AVX2 is present, so it must not be read otherwise.
            if (avx2) {
                EXPECT_EQ(std::bit_cast<uint64_t>(wide[k]), plain) << memories[i + k];
            }
        }
    }
}

// The AVX-512 forms against the SSE2 ones (which the test above ties to the plain definition)
// on every float there is: the bits in which any result differs.
__attribute__((target("avx512f,avx512vl,avx512dq"))) uint32_t Avx512FormsDifferOnEveryFloat() {
    __m128i bits = _mm_setr_epi32(0, 1, 2, 3);
    __m128i differ = _mm_setzero_si128();
    // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32. Four patterns
    // a step make 2^30 steps, and bits advances in time with n from 0, 1, 2, 3.
    for (uint64_t n = 0; n < (uint64_t{1} << 32); n += 4) {
        const __m128 f = _mm_castsi128_ps(bits);
        const __m128 held = _mm_xor_ps(HoldInSlotRangeAvx512(f), HoldInSlotRange(f));
        const __m128 flushed = _mm_xor_ps(FlushBelowNormalAvx512(f), FlushBelowNormal(f));
        // XOR leaves the differing bits and OR gathers them over the whole run, so zero means no
        // difference at all; a non-zero result does not tell which float caused it.
        differ = _mm_or_si128(differ, _mm_castps_si128(_mm_or_ps(held, flushed)));
        bits = _mm_add_epi32(bits, _mm_set1_epi32(4));
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), differ);
    return lanes[0] | lanes[1] | lanes[2] | lanes[3];
}

TEST(SlotValueTest, Avx512FormsGiveTheSse2BitsForEveryFloat) {
    // These are the features named in the target attribute above; without one of them the call
    // could end the test with an illegal instruction.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") ||
        !__builtin_cpu_supports("avx512dq")) {
        GTEST_SKIP() << "this processor has no AVX-512 DQ and VL";
    }
    EXPECT_EQ(Avx512FormsDifferOnEveryFloat(), 0u);
}

#endif

}  // namespace
