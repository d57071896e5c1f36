// A tiny host: loads the installed reverb, sends a click through it and checks that the reverb
// answers with a tail after the click.
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include <qvhost/RenderPass.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // An argument on the command line wins over the path built into the program.
    const std::string path = argc > 1 ? argv[1] : EFFECT_PATH;
    qvhost::Host host;
    std::string error;
    auto effect = qvhost::Effect::Load(host, path, error);
    // The null check has to come first, because setup is called through the pointer.
    if (effect == nullptr || !effect->GlobalSetup().Ok()) {
        std::fprintf(stderr, "tiny-host: cannot set up %s %s\n", path.c_str(), error.c_str());
        return 1;
    }
    qvhost::EffectInstance instance(*effect);
    if (!instance.ParamsSetup().Ok() || !instance.SequenceSetup().Ok()) return 1;

    // 4410 frames at 44100 Hz are 100 ms of sound.
    constexpr int32_t kFrames = 4410;
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Int16, 44100.0, 1, kFrames);
    std::vector<int16_t> click(kFrames, 0);
    // The only non-zero input sample is the first, so whatever sounds later was made by the
    // effect.
    click[0] = 16000;
    std::vector<unsigned char> bytes;
    const qvhost::RenderPassResult pass =
        qvhost::RunRenderPass(instance, sound, {0, kFrames, 1024},
                              qvhost::InputFromMemory(click.data(), sound),
                              qvhost::OutputToMemory(bytes, 0, sound));
    if (!pass.result.Ok()) {
        std::fprintf(stderr, "tiny-host: render failed: %s\n", pass.result.message.c_str());
        return 1;
    }
    // The pass delivers raw bytes; copying them into int16_t storage avoids reading them through a
    // pointer of the wrong type.
    std::vector<int16_t> out(bytes.size() / sizeof(int16_t));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    int tail = 0;
    // Starts at 1 to leave out the frame of the click itself.
    for (size_t i = 1; i < out.size(); ++i) tail += out[i] != 0;
    std::printf("%zu frames rendered, %d after the click carry its tail\n", out.size(), tail);
    // Succeeds only if the length is exact and at least one later sample is non-zero.
    return out.size() == kFrames && tail > 0 ? 0 : 1;
}
