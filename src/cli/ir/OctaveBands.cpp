#include "OctaveBands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qvir {

namespace {

using Complex = std::complex<double>;

constexpr std::array<int, 7> kNominalHz = {125, 250, 500, 1000, 2000, 4000, 8000};
constexpr int kPrototypeOrder = 3;  // low-pass prototype; the band-pass has twice its order

// Base-10 octaves: midbands 1000 * 10^(3k/10), edges a factor 10^(3/20) either side.
double MidbandHz(int k) {
    return 1000.0 * std::pow(10.0, 0.3 * k);
}

Complex ResponseAt(const std::array<Biquad, 3>& sections, double hz, double rate) {
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);  // z^-1
    Complex h = 1.0;
    for (const Biquad& s : sections) {
        h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    }
    return h;
}

// The analogue band-pass is designed on pre-warped edges, so the digital filter has its -3 dB
// points exactly at the band edges; its zeros (three at DC, three at infinity) map to z = +1
// and z = -1, giving each biquad the numerator 1 - z^-2.
std::array<Biquad, 3> DesignSections(double lowerHz, double upperHz, double rate) {
    const double w1 = 2.0 * rate * std::tan(std::numbers::pi * lowerHz / rate);
    const double w2 = 2.0 * rate * std::tan(std::numbers::pi * upperHz / rate);
    const double w0 = std::sqrt(w1 * w2);
    const double bw = w2 - w1;
    std::array<Biquad, 3> sections{};
    for (int k = 0; k < kPrototypeOrder; ++k) {
        // Butterworth prototype pole k, in the left half-plane; the band-pass transform
        // s -> (s^2 + w0^2) / (s bw) turns it into the roots of s^2 - p bw s + w0^2.
        const Complex p = std::polar(
            1.0, std::numbers::pi * (2.0 * k + kPrototypeOrder + 1) / (2.0 * kPrototypeOrder));
        const Complex root = std::sqrt(p * p * bw * bw - 4.0 * w0 * w0);
        // Each biquad takes the root above the real axis and its conjugate; the other root's
        // conjugate is the upper root of the conjugate prototype pole.
        Complex bandPole = (p * bw + root) / 2.0;
        if (bandPole.imag() < 0.0) bandPole = (p * bw - root) / 2.0;
        const Complex z = (1.0 + bandPole / (2.0 * rate)) / (1.0 - bandPole / (2.0 * rate));
        sections[k] = {1.0, 0.0, -1.0, -2.0 * z.real(), std::norm(z)};
    }
    // Unit gain at the (warped) centre, shared equally by the sections.
    const double centre = rate / std::numbers::pi * std::atan(w0 / (2.0 * rate));
    const double gain = std::cbrt(1.0 / std::abs(ResponseAt(sections, centre, rate)));
    for (Biquad& s : sections) {
        s.b0 *= gain;
        s.b2 *= gain;
    }
    return sections;
}

}  // namespace

std::vector<OctaveBand> DesignOctaveBands(double rate) {
    std::vector<OctaveBand> bands;
    for (size_t i = 0; i < kNominalHz.size(); ++i) {
        const double centre = MidbandHz(static_cast<int>(i) - 3);
        const double edge = std::pow(10.0, 0.15);
        const double lower = centre / edge;
        const double upper = centre * edge;
        if (upper >= rate / 2.0) break;
        bands.push_back({kNominalHz[i], centre, lower, upper, DesignSections(lower, upper, rate)});
    }
    return bands;
}

std::vector<double> FilterBand(const OctaveBand& band, const std::vector<double>& signal) {
    std::vector<double> out = signal;
    for (const Biquad& s : band.sections) {
        // Transposed direct form II: two state values per section.
        double z1 = 0.0;
        double z2 = 0.0;
        for (double& v : out) {
            const double x = v;
            const double y = s.b0 * x + z1;
            z1 = s.b1 * x - s.a1 * y + z2;
            z2 = s.b2 * x - s.a2 * y;
            v = y;
        }
    }
    return out;
}

// Wider vectors where the processor has them; without FMA contraction every lane computes the
// same roundings in each.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
std::vector<std::vector<double>> BandEnergies(const std::vector<OctaveBand>& bands,
                                              const std::vector<std::vector<double>>& channels) {
    // Lane l of a group runs band first + l; the bands' recurrences are independent, so the
    // processor overlaps them, where one band after another waits on each sample's result.
    // One vector of lanes per value, so each step is one instruction on every lane (a loop
    // over an array of lanes is left mostly scalar by the compiler).
    constexpr size_t kLanes = 8;
    using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
    struct Section {
        Lanes b0{}, b1{}, b2{}, a1{}, a2{};  // spare lanes stay zero: silent filters
    };
    const size_t frames = channels.empty() ? 0 : channels.front().size();
    std::vector<std::vector<double>> energy(bands.size(), std::vector<double>(frames, 0.0));
    for (size_t first = 0; first < bands.size(); first += kLanes) {
        const size_t count = std::min(kLanes, bands.size() - first);
        std::array<Section, 3> sections{};
        for (size_t l = 0; l < count; ++l) {
            for (size_t k = 0; k < sections.size(); ++k) {
                const Biquad& b = bands[first + l].sections[k];
                sections[k].b0[l] = b.b0;
                sections[k].b1[l] = b.b1;
                sections[k].b2[l] = b.b2;
                sections[k].a1[l] = b.a1;
                sections[k].a2[l] = b.a2;
            }
        }
        for (const std::vector<double>& channel : channels) {
            std::array<Lanes, 3> z1{}, z2{};
            for (size_t i = 0; i < frames; ++i) {
                Lanes v{};  // zeroed first: GCC at -Os takes the lanes' loop for no store
                for (size_t l = 0; l < kLanes; ++l) v[l] = channel[i];
                for (size_t k = 0; k < sections.size(); ++k) {
                    // FilterBand's arithmetic, on every lane at once.
                    const Section& s = sections[k];
                    const Lanes y = s.b0 * v + z1[k];
                    z1[k] = s.b1 * v - s.a1 * y + z2[k];
                    z2[k] = s.b2 * v - s.a2 * y;
                    v = y;
                }
                const Lanes e = v * v;
                for (size_t l = 0; l < count; ++l) energy[first + l][i] += e[l];
            }
        }
    }
    return energy;
}

double BandGainDb(const OctaveBand& band, double hz, double rate) {
    return 20.0 * std::log10(std::abs(ResponseAt(band.sections, hz, rate)));
}

}  // namespace qvir
