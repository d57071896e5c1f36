// The text a bundle is made of, from names and URIs that nobody checked: Turtle strings that
// cannot be ended early, URIs that cannot leave their brackets, port symbols LV2 accepts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "BundleConfig.h"
#include "PluginPorts.h"
#include "TurtleText.h"

namespace lv2test {
namespace {

using namespace qvlv2;

TEST(BundleText, StringsAreEscapedAndMadeValidUtf8) {
    // Every byte of a broken sequence becomes a U+FFFD of its own (EF BF BD): the overlong C0 AF
    // gives two, the surrogate ED A0 80 three, the cut E2 82 two. The literals are split because a
    // hex escape would take a following b, c or d as further digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Reverb", "\"Reverb\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"two\nlines\r\tend", "\"two\\nlines\\r\\tend\""},
        {std::string("nul\0bell\a", 9), "\"nul\\u0000bell\\u0007\""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        // A lone continuation byte, an overlong form, a surrogate, a cut sequence.
        {"a\x80"
         "b\xC0\xAF"
         "c\xED\xA0\x80"
         "d\xE2\x82",
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "d\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [text, turtle] : cases) EXPECT_EQ(TurtleString(text), turtle) << text;
}

TEST(BundleText, OnlyAbsoluteUrisThatStayInsideTheirBracketsAreSafe) {
    for (const char* uri : {"urn:qvhost:KELO%20Aud%20Reverb", "http://example.org/a/b#c",
                            "urn:x:a-b.c_d~e!$&'()*+,;=:@/?[]", "tag:x+y.z:1"}) {
        EXPECT_TRUE(IsSafeAbsoluteUri(uri)) << uri;
    }
    // Refused are a missing or empty scheme, nothing after the colon, a scheme that starts with a
    // digit or holds an underscore, characters that Turtle's angle brackets exclude, a percent
    // sign without two hex digits, and raw bytes outside ASCII.
    for (const char* uri : {"", "reverb", ":x", "urn:", "1a:b", "u_rn:b", "urn:a b", "urn:a>b",
                            "urn:<a", "urn:a\"b", "urn:a{b}", "urn:a|b", "urn:a\\b", "urn:a^b",
                            "urn:a`b", "urn:a\nb", "urn:%4", "urn:%zz", "urn:caf\xC3\xA9"}) {
        EXPECT_FALSE(IsSafeAbsoluteUri(uri)) << uri;
    }
}

TEST(BundleText, PercentEncodingRoundTripsAnyBytes) {
    // The length is given because the text holds a NUL: built from the bare literal, the string
    // would end after 17 bytes and lose the last two.
    const std::string bytes("KELO Aud/Reverb\n%\0\xFF", 19);
    const std::string encoded = PercentEncode(bytes);
    EXPECT_EQ(encoded, "KELO%20Aud%2FReverb%0A%25%00%FF");
    std::string decoded;
    ASSERT_TRUE(PercentDecode(encoded, decoded));
    EXPECT_EQ(decoded, bytes);
    // A percent sign needs two hex digits after it: the first two cases end too soon, and the
    // third has a G in their place.
    for (const char* broken : {"%", "%4", "%G0"}) EXPECT_FALSE(PercentDecode(broken, decoded));
}

TEST(BundleText, NumbersReadBackAsTheSameFloat) {
    // Whole values keep a decimal point, without which Turtle would read them as integers.
    EXPECT_EQ(TurtleNumber(100.0f), "100.0");
    EXPECT_EQ(TurtleNumber(-5.0f), "-5.0");
    for (const float value : {0.1f, 5000.0f, 1e-7f, 3.4e38f, -0.0f}) {
        // The text may take any notation strtof reads, but needs enough digits to single out the
        // float it came from.
        EXPECT_EQ(std::strtof(TurtleNumber(value).c_str(), nullptr), value) << value;
    }
}

QvxParamDef Slider(const std::string& name, float min = 0, float max = 100, float def = 50,
                   int16_t displayFlags = 0) {
    // Starts zeroed, so a name shorter than the field is followed by a NUL; a longer one is cut to
    // the field's size by the copy below.
    QvxParamDef slider{};
    std::memcpy(slider.name, name.data(), std::min(name.size(), sizeof slider.name));
    slider.validMin = min;
    slider.validMax = max;
    slider.defaultValue = def;
    slider.displayFlags = displayFlags;
    return slider;
}

TEST(BundleText, SlidersBecomePortsWithUniqueSymbolsAndUnits) {
    // Each name tries one rule for symbols: a unit in brackets, a clash once case and punctuation
    // are evened out, a leading digit, a clash with an audio port, no usable character at all. The
    // seventh is one more than gets a port.
    const std::vector<QvxParamDef> sliders = {
        Slider("Reverb Time (ms)"),
        Slider("Wet Out", 0, 400, 10, QVX_PARAM_DISPLAY_PERCENT),
        Slider("wet-out"),
        Slider("3D Width"),
        Slider("in"),
        Slider("\"\xFF\""),
        Slider("seventh, ignored")};
    std::string error;
    const std::vector<SliderPort> mono = DescribeSliderPorts(sliders, 1, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(mono.size(), 6u);
    std::vector<std::string> symbols;
    for (const SliderPort& port : mono) symbols.push_back(port.symbol);
    // "wet-out" comes to the same wet_out as the slider before it and so gets _2, as does "in"
    // beside the mono input port. A symbol cannot start with a digit, hence the slider_ prefix,
    // and a name with nothing usable is called by its position, counted from 1.
    EXPECT_EQ(symbols, (std::vector<std::string>{"reverb_time", "wet_out", "wet_out_2",
                                                 "slider_3d_width", "in_2", "slider_6"}));
    // Milliseconds can only come from the name here, as this slider has no display flags; percent
    // comes from the flag.
    EXPECT_TRUE(mono[0].milliseconds);
    EXPECT_FALSE(mono[0].percent);
    EXPECT_TRUE(mono[1].percent);
    // In stereo the audio ports are in_l, in_r: "in" is free.
    EXPECT_EQ(DescribeSliderPorts(sliders, 2, error)[4].symbol, "in");
}

TEST(BundleText, RangesNoPortCanStateAreRefusedAndDefaultsHeldInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN minimum, an infinite maximum, and a minimum above the maximum: one such slider leaves
    // the whole list empty, with the reason in error.
    for (const QvxParamDef& bad : {Slider("a", nan, 1), Slider("b", 0, inf), Slider("c", 2, 1)}) {
        std::string error;
        EXPECT_TRUE(DescribeSliderPorts({bad}, 2, error).empty());
        EXPECT_NE(error.find("no finite valid range"), std::string::npos) << error;
    }
    std::string error;
    // A default of 20 in a range of 0 to 10 is pulled to 10; a NaN default, which has no nearest
    // end, becomes the minimum.
    EXPECT_EQ(DescribeSliderPorts({Slider("d", 0, 10, 20)}, 2, error)[0].defaultValue, 10.0f);
    EXPECT_EQ(DescribeSliderPorts({Slider("e", 1, 10, nan)}, 2, error)[0].defaultValue, 1.0f);
}

// The sliders that need a fresh pass: what the writer puts in qvx-bridge.conf reads back, and
// a list the bridge could index out of range with is a damaged file.
TEST(BundleText, ConfigNamesTheNewPassSlidersAndRefusesBadLists) {
    // The process id keeps test programs running at the same time off each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("qv-bundle-text-" + std::to_string(getpid()) + ".conf")).string();
    const auto read = [&](const std::string& text, BundleConfig& config) {
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before ReadConfig opens it.
        std::ofstream(path) << text;
        std::string error;
        return ReadConfig(path, config, error);
    };
    const BundleConfig written{"r.qvx", "KELO Aud Reverb", 6, "urn:a", "urn:a-mono", {1, 3}};
    BundleConfig config;
    ASSERT_TRUE(read(ConfigText(written), config));
    EXPECT_EQ(config.newPassSliders, (std::vector<int32_t>{1, 3}));
    const std::string base = "effect=r.qvx\nmatch=m\nsliders=2\nstereo=urn:a\nmono=urn:b\n";
    // A file without a new-pass line is valid. The config still holds 1 and 3 from the read above,
    // so the empty list also shows that reading replaces what was there.
    EXPECT_TRUE(read(base, config));
    EXPECT_TRUE(config.newPassSliders.empty());
    // With sliders=2 a list may hold 1 and 2, rising and without repeats. 0 and 3 are out of
    // range, and 12 is one number rather than 1 and 2; empty items and other separators are
    // refused too.
    for (const char* bad : {"0", "3", "1,1", "2,1", "1,", ",1", "12", "x", "1;2"}) {
        EXPECT_FALSE(read(base + "new-pass=" + bad + "\n", config)) << bad;
    }
    std::filesystem::remove(path);
}

// A host reads every bundle's configuration while it scans: one that is a pipe with no
// writer, a link to an endless device or a huge file is refused at once, with the reason.
TEST(BundleText, ConfigThatIsNoSmallRegularFileIsRefusedWithoutWaiting) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv-config-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A plain open of a pipe for reading waits until a writer comes, so a reader that did not
    // check first would hang the test here.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directory(dir / "folder");
    // One byte over the limit, the smallest size that must be refused.
    std::ofstream(dir / "huge") << std::string(kMaxConfigBytes + 1, '#');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fifo", "is no regular file"},
        {"zero", "is no regular file"},
        {"folder", "is no regular file"},
        {"huge", "larger than 65536 bytes"},
        {"missing", "cannot be read (No such file or directory)"},
    };
    for (const auto& [name, reason] : cases) {
        BundleConfig config;
        std::string error;
        EXPECT_FALSE(ReadConfig((dir / name).string(), config, error)) << name;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    // Removes the link itself, not the device it points to.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lv2test
