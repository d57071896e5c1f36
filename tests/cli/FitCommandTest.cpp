// qvhost fit end to end: settings found for decay times and for impulse responses whose
// answer is known (the effect's own at known settings, synthetic exponential decays), the
// same answer every run, and the inputs it refuses.
#include <cairo.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "CliTestSupport.h"
#include "ResponseAnalysis.h"
#include "ResponseMatch.h"

namespace clitest {
namespace {

constexpr int kRate = 48000;

class FitCommand : public CliTest {
protected:
    RunResult Fit(std::vector<std::string> args) const {
        args.insert(args.begin(), {"fit", kReverb});
        return Qvhost(args);
    }
    nlohmann::json FitJson(std::vector<std::string> args, int status = 0) const {
        args.push_back("--json");
        const RunResult run = Fit(args);
        EXPECT_EQ(run.status, status) << run.err;
        return nlohmann::json::parse(run.out);
    }
    // What `qvhost render` makes of an impulse in `channels` with `settings` (and `extra`),
    // rendered for `seconds`, as a user would check a fit.
    Sound RenderedImpulse(const nlohmann::json& settings, int channels, double seconds,
                          const std::vector<std::string>& extra = {"dry-out=0"}) {
        Sound impulse{SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, kRate,
                      std::vector<double>(static_cast<size_t>(channels), 1.0)};
        WriteSound(PathOf("impulse.wav"), impulse);
        std::vector<std::string> args = {"--tail", std::to_string(seconds) + "s"};
        for (const auto& [name, value] : settings.items()) {
            args.insert(args.end(), {"--set", name + "=" + std::to_string(value.get<double>())});
        }
        for (const std::string& e : extra) args.insert(args.end(), {"--set", e});
        Render(PathOf("impulse.wav"), PathOf("rendered.wav"), args);
        return ReadSound(PathOf("rendered.wav"));
    }
    // The same render's impulse response, one vector per channel.
    qvir::Channels RenderedResponse(const nlohmann::json& settings, int channels, double seconds,
                                    const std::vector<std::string>& extra = {"dry-out=0"}) {
        const Sound s = RenderedImpulse(settings, channels, seconds, extra);
        qvir::Channels response(static_cast<size_t>(s.channels));
        for (size_t i = 0; i < s.samples.size(); ++i) {
            response[i % response.size()].push_back(s.samples[i]);
        }
        return response;
    }
    // The effect's own impulse response at `settings`, as a WAV file.
    // A mono response: the settings below were drawn where the mono search meets them.
    std::string OwnResponse(const std::string& name, const std::vector<std::string>& settings) {
        std::vector<std::string> args = {"ir", kReverb, "--channels", "1", "--wav", PathOf(name)};
        for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
        EXPECT_EQ(Qvhost(args).status, 0);
        return PathOf(name);
    }
};

// T30 by a Schroeder fit written here, independent of qvhost's analysis: the backward
// integral of the energy (of the channels given, summed) from the first frame within 20 dB
// of the loudest, a least-squares line from -5 to -35 dB.
double SchroederT30(const qvir::Channels& response, const std::vector<size_t>& channels) {
    std::vector<double> energy(response.front().size(), 0.0);
    for (const size_t c : channels) {
        for (size_t i = 0; i < energy.size(); ++i) energy[i] += response[c][i] * response[c][i];
    }
    const double peak = *std::max_element(energy.begin(), energy.end());
    const auto onset = static_cast<size_t>(
        std::find_if(energy.begin(), energy.end(), [&](double e) { return e >= 0.01 * peak; }) -
        energy.begin());
    std::vector<double> tail(energy.begin() + static_cast<std::ptrdiff_t>(onset), energy.end());
    for (size_t i = tail.size() - 1; i-- > 0;) tail[i] += tail[i + 1];
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < tail.size(); ++i) {
        const double db = 10.0 * std::log10(tail[i] / tail[0]);
        if (db > -5.0 || db < -35.0) continue;
        const double t = static_cast<double>(i) / kRate;
        n += 1, sx += t, sy += db, sxx += t * t, sxy += t * db;
    }
    return -60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}

struct DecayTarget {
    std::vector<std::string> args;
    double t30;  // 0: EDT alone
    double edt;  // 0: T30 alone
    int channels = 2;
};

TEST_F(FitCommand, FindsSettingsWhoseMeasuredDecayTimeMeetsTheTarget) {
    // Stereo unless asked: the left channel rings longer than the right, and the fit is met
    // on both channels' energy.
    const std::vector<DecayTarget> cases = {
        {{"--t30", "0.3s"}, 0.3, 0.0},
        {{"--t30", "2.5"}, 2.5, 0.0},
        {{"--t30", "2.5", "--channels", "1"}, 2.5, 0.0, 1},
        {{"--t30", "8s", "--brightness", "60", "--diffusion", "50"}, 8.0, 0.0},
        {{"--edt", "1200ms"}, 0.0, 1.2},
        {{"--t30", "2.5", "--edt", "2.2"}, 2.5, 2.2},
        // Long pairs need Decay near the loop's limit, where a trial at the default Reverb
        // Time rings past what it renders.
        {{"--t30", "8", "--edt", "8"}, 8.0, 8.0},
        {{"--t30", "20", "--edt", "19"}, 20.0, 19.0},
    };
    for (const auto& c : cases) {
        const nlohmann::json j = FitJson(c.args);
        SCOPED_TRACE(c.args.front() + " " + c.args[1] + " " + c.args.back());
        EXPECT_TRUE(j["reached"].get<bool>()) << j.dump();
        EXPECT_EQ(j["target"]["channels"], c.channels);
        if (c.t30 > 0.0) {
            EXPECT_NEAR(j["measured"]["t30_s"].get<double>(), c.t30, 0.05 * c.t30);
        }
        if (c.t30 > 0.0 && c.t30 < 10.0) {
            // A render at the settings printed, in the layout asked, measured on its own.
            const qvir::Channels response =
                RenderedResponse(j["settings"], c.channels, 2.0 * c.t30 + 0.5);
            const std::vector<size_t> all = c.channels == 1 ? std::vector<size_t>{0}
                                                            : std::vector<size_t>{0, 1};
            EXPECT_NEAR(SchroederT30(response, all), c.t30, 0.05 * c.t30);
        }
        if (c.edt > 0.0) {
            EXPECT_NEAR(j["measured"]["edt_s"].get<double>(), c.edt, 0.05 * c.edt);
        }
    }
    // Held sliders stay as given; Decay moves only to meet both targets.
    const nlohmann::json held = FitJson({"--t30", "8s", "--brightness", "60", "--diffusion", "50"});
    EXPECT_EQ(held["settings"]["brightness"], 60.0);
    EXPECT_EQ(held["settings"]["diffusion"], 50.0);
    EXPECT_EQ(held["settings"]["decay"], 25.0);
}

TEST_F(FitCommand, MeasuresTheTargetInOneBand) {
    const nlohmann::json j = FitJson({"--t30", "1", "--band", "1kHz"});
    EXPECT_EQ(j["target"]["band"], "1 kHz");
    EXPECT_TRUE(j["reached"].get<bool>());
    const qvir::BandAnalysis band = qvir::AnalyseBand(
        RenderedResponse(j["settings"], 2, 2.5), kRate, qvir::DesignOctaveBands(kRate)[3]);
    EXPECT_EQ(band.label, "1 kHz");
    EXPECT_NEAR(qvir::FitSeconds(band.measures.t30).value_or(0.0), 1.0, 0.05);
}

TEST_F(FitCommand, SaysPlainlyWhenTheTargetIsOutOfReach) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--t30", "5ms"}, "shorter than the reverb reaches"},
        {{"--t30", "40s"}, "longer than the fit measures"},
        {{"--t30", "1", "--edt", "3"}, "EDT / T30 = 3.00 is out of reach"},
        {{"--t30", "3", "--brightness", "0"}, "Brightness 0 silences the reverberation"},
        {{"--t30", "1e308"}, "longer than the fit measures"},
    };
    for (const auto& [args, reason] : cases) {
        std::vector<std::string> json = args;
        json.push_back("--json");
        const RunResult run = Fit(json);
        EXPECT_EQ(run.status, 2) << args[1];
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_FALSE(j["reached"].get<bool>());
        EXPECT_NE(j["reason"].get<std::string>().find(reason), std::string::npos) << j.dump();
        EXPECT_NE(run.err.find("out of reach"), std::string::npos) << run.err;
    }
    // The reach is what a trial at the end of the range measured, and the closest offered.
    const nlohmann::json low = FitJson({"--t30", "0.05", "--band", "125"}, 2);
    EXPECT_EQ(low["reach_s"]["shortest"], low["measured"]["t30_s"]);
    // Nothing rendered, so nothing offered as closest.
    EXPECT_TRUE(FitJson({"--t30", "31"}, 2)["settings"].is_null());
    const RunResult text = Fit({"--t30", "5ms"});
    EXPECT_NE(text.out.find("at least 0."), std::string::npos) << text.out;
    const RunResult huge = Fit({"--t30", "1e308"});
    EXPECT_NE(huge.out.find("T30 1e+308 s"), std::string::npos) << huge.out;
    EXPECT_EQ(huge.out.find("closest"), std::string::npos) << huge.out;
}

// Every T30 and EDT within 5 %, C80 and the direct level within 1 dB.
void ExpectMatched(const nlohmann::json& j) {
    EXPECT_TRUE(j["within_tolerance"].get<bool>()) << j["measures"].dump(1);
    size_t measured = 0;
    for (const auto& row : j["measures"]) measured += !row["error"].is_null();
    EXPECT_GE(measured, 10u) << j["measures"].dump(1);
}

// "within_tolerance" says all was met: a measure the target has and the match lacks is a miss,
// not a measure left out; a clipped target's levels are left out.
TEST(MatchTolerance, AMeasureTheMatchLacksIsMissed) {
    const auto measures = [](std::optional<double> edt, std::optional<double> c80) {
        qvir::DecayMeasures d;
        if (edt) d.edt = qvir::DecayFit{*edt, -1.0, -60.0 / *edt, 0.0, 0.0, 1.0};
        d.t30 = qvir::DecayFit{2.0, -1.0, -30.0, 0.0, 0.0, 1.0};
        d.c80 = c80;
        qvfit::MatchMeasures m;
        m.bands = {{"broadband", std::nullopt, d}};
        m.drrDb = -3.0;
        return m;
    };
    const qvfit::MatchMeasures target = measures(1.8, 0.0);
    EXPECT_NEAR(qvfit::WorstMiss(target, measures(1.89, 0.5), true), 1.0, 1e-9);
    EXPECT_TRUE(std::isinf(qvfit::WorstMiss(target, measures(std::nullopt, 0.0), true)));
    EXPECT_GT(qvfit::WorstMiss(target, measures(1.8, 3.0), true), 1.0);
    EXPECT_EQ(qvfit::WorstMiss(target, measures(1.8, 3.0), false), 0.0);
}

TEST_F(FitCommand, MatchesTheEffectsOwnResponsesAtKnownSettingsAndDrawsBoth) {
    const std::vector<std::vector<std::string>> known = {
        {"reverb-time=272", "diffusion=22", "decay=2", "brightness=56", "dry-out=94",
         "wet-out=41"},
        {"reverb-time=85", "diffusion=36", "decay=15", "brightness=49", "dry-out=29",
         "wet-out=7"},
        // Here every other line length decays some 10 % shorter in EDT than its neighbours:
        // a search that trusts one render per point settles 14 % off.
        {"reverb-time=199", "diffusion=32", "decay=12", "brightness=35", "dry-out=81",
         "wet-out=23"},
        // The longest (T30 8.7 s), so the fewest trials: measuring each in full, the search
        // affords too few of them and settled 7 % off at 8 kHz.
        {"reverb-time=278", "diffusion=86", "decay=62", "brightness=12", "dry-out=59",
         "wet-out=45"},
        // The two best grid points lead to valleys 6 % off at 500 Hz: met by a second search.
        {"reverb-time=291", "diffusion=45", "decay=53", "brightness=40", "dry-out=57",
         "wet-out=67"},
        // Broadband T30 three times the bands': the octave above them rings longest. From the
        // grid's usual Brightness the search settled 22 % off at 8 kHz.
        {"reverb-time=194", "diffusion=71", "decay=55", "brightness=94", "dry-out=73",
         "wet-out=92"},
    };
    for (size_t i = 0; i < known.size(); ++i) {
        const std::string ir = OwnResponse("own" + std::to_string(i) + ".wav", known[i]);
        const nlohmann::json j = FitJson({"--match", ir, "--png", PathOf("match.png"), "--svg",
                                          PathOf("match.svg")});
        ExpectMatched(j);
        EXPECT_EQ(j["settings"].size(), 6u);
        // Deterministic: the same file gives the same search and the same answer.
        if (i == 0) {
            EXPECT_EQ(FitJson({"--match", ir}), j);
        }
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(PathOf("match.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 800);
    cairo_surface_destroy(image);
    EXPECT_NE(ReadBytes(PathOf("match.svg")).find("<svg"), std::string::npos);
}

TEST_F(FitCommand, MatchesAStereoResponseChannelWithChannel) {
    // The effect's own stereo response, whose left channel rings longer than its right.
    const nlohmann::json known = {{"reverb-time", 150}, {"diffusion", 60}, {"decay", 30},
                                  {"brightness", 40}, {"dry-out", 60}, {"wet-out", 50}};
    const Sound target = RenderedImpulse(known, 2, 4.0, {});
    WriteSound(PathOf("stereo.wav"), target);
    const nlohmann::json j = FitJson({"--match", PathOf("stereo.wav"), "-q"});
    EXPECT_EQ(j["target"]["channels"], 2);
    ASSERT_EQ(j["channels"].size(), 2u);
    ExpectMatched(j);
    // A stereo render at the settings found meets each channel's decay on its own.
    qvir::Channels wanted(2), reached = RenderedResponse(j["settings"], 2, 4.0, {});
    for (size_t i = 0; i < target.samples.size(); ++i) wanted[i % 2].push_back(target.samples[i]);
    for (const size_t c : {0u, 1u}) {
        const double t30 = SchroederT30(wanted, {c});
        EXPECT_NEAR(SchroederT30(reached, {c}), t30, 0.05 * t30) << "channel " << c;
    }
    EXPECT_GT(SchroederT30(wanted, {0}), 1.1 * SchroederT30(wanted, {1}));
}

TEST_F(FitCommand, SaysWhichBandsItCannotFollowAndNeverLetsTheTopOctaveRingLongest) {
    // Another reverb's response whose top octaves die far faster than its 1 kHz.
    const nlohmann::json j =
        FitJson({"--match", std::string(QV_SOURCE_DIR) + "/tests/fixtures/peer-responses/zita-3.flac",
                 "-q"});
    double slowestBand = 0.0, above = 0.0;
    for (const auto& row : j["measures"]) {
        const std::string name = row["measure"];
        const bool dark = name == "T30 4 kHz" || name == "T30 8 kHz";
        if (dark) {
            EXPECT_FALSE(row["fitted"].get<bool>()) << name;
            EXPECT_NE(row["reason"].get<std::string>().find("the effect's T30 here is at least"),
                      std::string::npos);
        }
        if (name == "T30 above the bands") above = row["reached"].get<double>();
        if (name.starts_with("T30 ") && name != "T30 broadband" && name != "T30 above the bands") {
            slowestBand = std::max(slowestBand, row["reached"].get<double>());
        }
    }
    EXPECT_LE(above, 1.05 * slowestBand);
}

// Noise falling 60 dB in `t30` seconds after a direct impulse, the same in every band.
Sound ExponentialDecay(double t30, double seconds) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    Sound s{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, {}};
    for (size_t i = 0; i < static_cast<size_t>(seconds * kRate); ++i) {
        const double t = static_cast<double>(i) / kRate;
        s.samples.push_back(i == 0 ? 0.9 : noise(random) * std::pow(10.0, -3.0 * t / t30));
    }
    return s;
}

TEST_F(FitCommand, MatchesASyntheticDecayWithKnownT30InEveryBand) {
    // A float file may go past full scale without being clipped: its levels are fitted.
    Sound loud = ExponentialDecay(1.5, 2.5);
    for (double& v : loud.samples) v *= 4.0;
    WriteSound(PathOf("decay.wav"), loud);
    const nlohmann::json j = FitJson({"--match", PathOf("decay.wav")});
    EXPECT_TRUE(j["levels_fitted"].get<bool>());
    EXPECT_EQ(j["target"]["clipped_samples"], 0);
    for (const auto& row : j["measures"]) {
        const std::string measure = row["measure"];
        if (row["unit"] != "s" || !row["fitted"]) continue;
        EXPECT_NEAR(row["target"].get<double>(), 1.5, 0.05 * 1.5) << row.dump();
        // Broadband the network meets any decay; its octave bands scatter by some 10 % about
        // their mean at every setting, so a flat decay is met no closer.
        const double within = measure.ends_with("broadband") ? 5.0 : 15.0;
        EXPECT_LE(std::abs(row["error"].get<double>()), within) << row.dump();
    }
}

Sound Mono(std::vector<double> samples, int rate = kRate, int channels = 1) {
    return {SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, std::move(samples)};
}

TEST_F(FitCommand, RefusesResponsesItCannotMeasure) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<double> tone, steadyNoise, shortDecay;
    for (int i = 0; i < 2 * kRate; ++i) {
        tone.push_back(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
        steadyNoise.push_back(noise(random));
    }
    for (int i = 0; i < kRate / 8; ++i) {
        shortDecay.push_back(noise(random) * std::pow(10.0, -3.0 * i / kRate));
    }
    const std::vector<double> decay = ExponentialDecay(1.0, 2.0).samples;
    std::vector<double> threeChannels;
    for (const double v : decay) threeChannels.insert(threeChannels.end(), {v, v, v});
    // 11 ms of noise, then silence: no measure at all.
    std::vector<double> burst(kRate, 0.0);
    for (int i = 0; i < kRate * 11 / 1000; ++i) burst[static_cast<size_t>(i)] = noise(random);
    // Energies that underflow to zero, and that overflow, unless the response is scaled first.
    const Sound tiny{SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, kRate, std::vector<double>(1000, 1e-200)};
    Sound huge = ExponentialDecay(1.0, 2.0);
    huge.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    for (double& v : huge.samples) v *= 1e160;
    // At 1 Hz the curve falls far, in too few samples for a line.
    const Sound slow{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 1, {1.0, 0.1, 0.01, 0.001}};
    const std::vector<std::tuple<std::string, Sound, std::string>> cases = {
        {"silence", Mono(std::vector<double>(kRate, 0.0)), "silent"},
        {"tone", Mono(tone), "no reverberant decay found: a steady tone"},
        {"noise", Mono(steadyNoise), "no reverberant decay found: a steady tone"},
        {"short", Mono(shortDecay), "no reverberant decay found: T30 needs the decay to fall"},
        {"burst", Mono(burst), "no reverberant decay found"},
        {"tiny", tiny, "no reverberant decay found: a steady tone"},
        {"slow", slow, "too few to fit a T30 line"},
        {"three", Mono(threeChannels, kRate, 3), "3 channels; a fit takes an impulse response"},
        {"fast", Mono(decay, 1000000), "1000000 Hz; the effect runs at 1 to 768000 Hz"},
    };
    for (const auto& [name, sound, message] : cases) {
        WriteSound(PathOf(name + ".wav"), sound);
        const RunResult run = Fit({"--match", PathOf(name + ".wav")});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find(message), std::string::npos) << name << ": " << run.err;
        EXPECT_EQ(run.out, "") << name;
    }
    // Found from the options alone, before any response is read or trial rendered: the
    // response named here does not exist.
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.5));
    const std::string missing = PathOf("missing.wav"), in = PathOf("in.wav");
    const std::vector<std::pair<std::vector<std::string>, std::string>> options = {
        {{}, "give --t30 and/or --edt, --match (an impulse response) or --match-recording"},
        {{"--t30", "1", "--match", missing}, "--t30 and --match are different fits"},
        {{"--t30", "soon"}, "is no positive time"},
        {{"--t30", "1", "--band", "3k"}, "no octave band at 48000 Hz (125, 250, 500, 1k"},
        {{"--t30", "1", "--brightness", "120"}, "no value from 0 to 100"},
        {{"--t30", "1", "--png", "x.png"}, "--png and --svg draw a --match"},
        {{"--match", missing, "--rate", "44100"}, "--rate goes with --t30 or --edt"},
        {{"--match", missing, "--channels", "1"}, "--match renders in the response's own layout"},
        {{"--t30", "1", "--channels", "3"}, "--channels must be 1 (mono) or 2 (stereo)"},
        {{"--t30", "2", "--tail", "2s"}, "--tail goes with --render"},
        {{"--t30", "1", "--render", missing, PathOf("out.wav")}, "cannot read " + missing},
        {{"--t30", "1", "--render", in, PathOf("out.wav"), "--tail", "-3"}, "--tail: '-3' is no time"},
        {{"--match", missing, "--png", PathOf("no/such/folder/x.png")}, "no/such/folder"},
    };
    for (const auto& [args, message] : options) {
        const RunResult run = Fit(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST_F(FitCommand, ReadsOnlyWhatAResponseHoldsAndSaysWhenItIsCutShort) {
    Sound decay = ExponentialDecay(0.5, 1.5);
    decay.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    WriteSound(PathOf("whole.wav"), decay);
    std::string bytes = ReadBytes(PathOf("whole.wav"));
    bytes.resize(bytes.size() / 2);
    WriteBytes(PathOf("half.wav"), bytes);
    const RunResult run = Fit({"--match", PathOf("half.wav"), "--json", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("half.wav is cut short: its header promises 72000 frames, it holds"),
              std::string::npos) << run.err;
    EXPECT_LT(nlohmann::json::parse(run.out)["target"]["frames_read"].get<int>(), 36000);
    // A FLAC whose header claims 2^31 frames (16 GB as doubles) is read as far as it goes.
    decay.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    WriteSound(PathOf("liar.flac"), decay);
    bytes = ReadBytes(PathOf("liar.flac"));
    // STREAMINFO's 36-bit sample count: the low nibble of byte 21, then bytes 22 to 25.
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    bytes.replace(22, 4, std::string("\x80\0\0\0", 4));
    WriteBytes(PathOf("liar.flac"), bytes);
    const RunResult liar = Fit({"--match", PathOf("liar.flac"), "--json", "-q"});
    EXPECT_EQ(liar.status, 0) << liar.err;
    EXPECT_NE(liar.err.find("its header promises 2147483648 frames, it holds 72000"),
              std::string::npos) << liar.err;
}

TEST_F(FitCommand, FitsTheDecayOfAClippedResponseAndSaysSo) {
    Sound clipped = ExponentialDecay(1.0, 2.0);
    clipped.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    for (size_t i = 0; i < 4; ++i) clipped.samples[i] = i % 2 ? -1.0 : 1.0;
    WriteSound(PathOf("clipped.wav"), clipped);
    const RunResult run = Fit({"--match", PathOf("clipped.wav"), "--json"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is clipped (4 samples at full scale)"), std::string::npos) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_FALSE(j["levels_fitted"].get<bool>());
    for (const auto& row : j["measures"]) {
        if (row["measure"] == "T30 above the bands") continue;
        EXPECT_EQ(row["fitted"].get<bool>(), row["unit"] == "s") << row.dump();
        if (row["measure"] == "T30 1 kHz") {
            EXPECT_NEAR(row["reached"].get<double>(), row["target"].get<double>(),
                        0.1 * row["target"].get<double>());
        }
        // The trials' direct sound is held at the file's own level: the decay curves start
        // alike, so the broadband decay times are met as for an unclipped response.
        if (row["measure"] == "T30 broadband" || row["measure"] == "EDT broadband") {
            EXPECT_LE(std::abs(row["error"].get<double>()), 5.0) << row.dump();
        }
    }
}

TEST_F(FitCommand, RendersWithTheSettingsFound) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0));
    const RunResult run =
        Fit({"--t30", "0.5", "--render", PathOf("in.wav"), PathOf("out.wav"), "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("--set reverb-time="), std::string::npos);
    EXPECT_EQ(ReadSound(PathOf("out.wav")).Frames(), ReadSound(PathOf("in.wav")).Frames());
}

// Bursts of noise, each followed by a free decay of `t30` and a pause, as a reverberant
// room leaves speech.
Sound BurstsDecaying(double t30) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.1);
    Sound s{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, {}};
    for (int burst = 0; burst < 6; ++burst) {
        for (int i = 0; i < kRate * 3 / 10; ++i) s.samples.push_back(noise(random));
        for (int i = 0; i < kRate * 2; ++i) {
            s.samples.push_back(noise(random) * std::pow(10.0, -3.0 * i / kRate / t30));
        }
    }
    return s;
}

// Phrases of three noise bursts heard in a room whose diffuse tail (its energy an exponential
// of `t30`) lies 13 dB under the direct sound, each phrase followed by a pause: the short gaps
// inside a phrase fall with the direct sound, only the pauses with the room.
Sound PhrasesInARoom(double t30) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> dry;
    for (int phrase = 0; phrase < 6; ++phrase) {
        for (int burst = 0; burst < 3; ++burst) {
            for (int i = 0; i < kRate / 5; ++i) dry.push_back(0.1 * noise(random));
            dry.insert(dry.end(), kRate / 10, 0.0);
        }
        dry.insert(dry.end(), kRate * 3 / 2, 0.0);
    }
    const double tailShare = 0.05;
    const double pole = std::pow(10.0, -6.0 / (t30 * kRate));
    Sound s{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, {}};
    double tailEnergy = 0.0;
    for (const double x : dry) {
        tailEnergy = tailEnergy * pole + (1.0 - pole) * tailShare * x * x;
        s.samples.push_back(x + std::sqrt(tailEnergy) * noise(random));
    }
    return s;
}

TEST_F(FitCommand, EstimatesTheRoomsDecayBehindALouderDirectSound) {
    for (const double t30 : {0.5, 2.0}) {
        WriteSound(PathOf("room.wav"), PhrasesInARoom(t30));
        const nlohmann::json j = FitJson({"--match-recording", PathOf("room.wav")});
        EXPECT_NEAR(j["estimate"]["t30_s"].get<double>(), t30, 0.1 * t30) << j.dump();
        EXPECT_EQ(j["estimate"]["decays"].get<int>(), 6) << j.dump();
    }
}

TEST_F(FitCommand, EstimatesTheDecayTimeOfARecordingFromItsPauses) {
    for (const double t30 : {0.5, 1.5}) {
        WriteSound(PathOf("clip.wav"), BurstsDecaying(t30));
        const nlohmann::json j = FitJson({"--match-recording", PathOf("clip.wav")});
        EXPECT_EQ(j["mode"], "recording");
        EXPECT_NEAR(j["estimate"]["t30_s"].get<double>(), t30, 0.1 * t30) << j.dump();
        EXPECT_GE(j["estimate"]["decays"].get<int>(), 5);
        EXPECT_TRUE(j["reached"].get<bool>());
        EXPECT_NEAR(j["measured"]["t30_s"].get<double>(), j["estimate"]["t30_s"].get<double>(),
                    0.05 * t30);
    }
    // Pauses whose decays disagree: the estimate comes with a warning of how far off it may be.
    Sound mixed = BurstsDecaying(0.5);
    const Sound slower = BurstsDecaying(1.2);
    mixed.samples.insert(mixed.samples.end(), slower.samples.begin(), slower.samples.end());
    WriteSound(PathOf("mixed.wav"), mixed);
    const RunResult warned = Fit({"--match-recording", PathOf("mixed.wav"), "-q"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_NE(warned.err.find("its free decays disagree"), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("may be off by up to about"), std::string::npos) << warned.err;
    // A dry source: each sound fades 40 dB in 0.1 s, then digital silence: no room after it.
    Sound dry{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, {}};
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.2);
    for (int burst = 0; burst < 6; ++burst) {
        for (int i = 0; i < kRate * 3 / 10; ++i) dry.samples.push_back(noise(random));
        for (int i = 0; i < kRate / 10; ++i) {
            dry.samples.push_back(noise(random) * std::pow(10.0, -2.0 * i / (kRate / 10)));
        }
        dry.samples.insert(dry.samples.end(), kRate, 0.0);
    }
    WriteSound(PathOf("dry.wav"), dry);
    const RunResult refused = Fit({"--match-recording", PathOf("dry.wav")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("no reverberant decay found: its pauses fall straight into silence"),
              std::string::npos) << refused.err;
    Sound steady{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, {}};
    for (int i = 0; i < 5 * kRate; ++i) steady.samples.push_back(noise(random));
    WriteSound(PathOf("steady.wav"), steady);
    const RunResult run = Fit({"--match-recording", PathOf("steady.wav")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("fewer than 3 free decays"), std::string::npos) << run.err;
    steady.channels = 3;
    WriteSound(PathOf("three.wav"), steady);
    const RunResult three = Fit({"--match-recording", PathOf("three.wav")});
    EXPECT_NE(three.err.find("3 channels; a fit takes a recording in mono or stereo"),
              std::string::npos) << three.err;
}

}  // namespace
}  // namespace clitest
