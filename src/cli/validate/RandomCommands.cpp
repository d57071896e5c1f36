// Level 9: a long seeded sequence of random commands on two instances, in any order a host
// might send them and some it should not, with every unlocked block moved between commands.
#include <quorvane/qvx.h>

#include <algorithm>
#include <optional>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "SliderChoices.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// Plays a weighted random mix of commands to two instances of one effect, drawing first the
// instance and then the command. Each command is numbered and named by Count before it is sent,
// and its answer and the heap are judged by Checked after it. A successful audio set-up opens a
// pass on its player, renders move that pass on, and a set-down forgets it. All draws come from
// one generator, so adding, dropping or moving a draw changes the rest of the sequence for a given
// seed.
constexpr int kCalls = 10000;
constexpr double kRates[] = {8000, 44100, 96000};
constexpr qvhost::SampleType kTypes[] = {qvhost::SampleType::Int8, qvhost::SampleType::Int16,
                                         qvhost::SampleType::Float32};
// Numbers no command has.
constexpr int32_t kUnknownCommands[] = {-1, 2, 9, 18, 22, 1000};

// Where an instance's open pass has got to, as the sequence drives it.
struct OpenPass {
    qvhost::SoundFormat sound;
    int64_t start = 0;
    int64_t end = 0;
    int64_t next = 0;
    int32_t blockFrames = 1;
    int64_t blocksSent = 0;
};

// `pass` is empty until an audio set-up succeeds; a refused set-up leaves an earlier pass in
// place.
struct Player {
    std::unique_ptr<qvhost::EffectInstance> instance;
    std::optional<OpenPass> pass;
};

class CommandSequence {
public:
    CommandSequence(EffectUnderTest& subject, uint64_t seed) : subject_(subject), random_(seed) {}

    void Run() {
        for (Player& p : players_) p.instance = subject_.NewInstance(QVX_QUALITY_DRAFT);
        // Counts commands, not turns: a turn that only changes sliders does not bring the end
        // nearer.
        while (call_ < kCalls) {
            Player& player = players_[random_.Below(2)];
            // The limits add up, so each share is the gap to the limit before: 45 in 100 render,
            // 13 set up audio, 10 set it down, and the last 8 change sliders.
            const uint64_t roll = random_.Below(100);
            if (roll < 45) Render(player);
            else if (roll < 58) AudioSetup(player);
            else if (roll < 68) Send(player, QVX_CMD_AUDIO_SETDOWN);
            else if (roll < 74) Send(player, QVX_CMD_SEQUENCE_RESETUP);
            else if (roll < 78) Send(player, QVX_CMD_SEQUENCE_SETUP);
            else if (roll < 82) Send(player, QVX_CMD_SEQUENCE_FLATTEN);
            else if (roll < 85) Send(player, QVX_CMD_SEQUENCE_SETDOWN);
            else if (roll < 88) Send(player, QVX_CMD_PARAMS_SETUP);
            else if (roll < 90) Send(player, QVX_CMD_ABOUT);
            else if (roll < 92) Send(player, kUnknownCommands[random_.Below(std::size(kUnknownCommands))]);
            else Sliders(player);
        }
        for (Player& p : players_) {
            // Only what is still held is set down, frame data before sequence data. These commands
            // are counted too, so the numbers in reports can go past kCalls.
            if (p.instance->In().frameData != nullptr) Send(p, QVX_CMD_AUDIO_SETDOWN);
            if (p.instance->In().sequenceData != nullptr) Send(p, QVX_CMD_SEQUENCE_SETDOWN);
            p.instance.reset();
        }
    }

private:
    std::string Where() const { return "call " + std::to_string(call_); }

    // Counts the call about to be sent and names it, so a crash is placed in the sequence.
    void Count(int32_t command) {
        ++call_;
        Progress(Where() + ": " + CommandName(command));
    }

    void Checked(Player& player, int32_t command, const qvhost::CommandResult& result) {
        CheckAnswer(result, command, Where());
        subject_.CheckHeapFaults(Where() + " (" + CommandName(command) + ")");
        // The pass is forgotten whatever code the set-down returned, as long as CheckAnswer
        // accepts it.
        if (command == QVX_CMD_AUDIO_SETDOWN) player.pass.reset();
    }

    // Sends the command with the records as earlier calls left them, which is how commands arrive
    // with stale spans.
    void Send(Player& player, int32_t command) {
        Count(command);
        Checked(player, command, player.instance->Run(command));
    }

    // The frame count stays 0 here; Render fills it in for each block.
    qvhost::SoundFormat RandomSound() {
        return qvhost::MakeSoundFormat(kTypes[random_.Below(3)], kRates[random_.Below(3)],
                                       static_cast<int16_t>(1 + random_.Below(2)), 0);
    }

    void Sliders(Player& player) {
        player.instance->SetQuality(static_cast<int32_t>(random_.Below(2)));
        // Draws from the valid range, which may be wider than the range the slider shows.
        SetSliderValues(*player.instance, RandomSliderValues(*player.instance, random_, SliderRange::Valid));
    }

    void AudioSetup(Player& player) {
        OpenPass pass;
        pass.sound = RandomSound();
        pass.start = static_cast<int64_t>(random_.Below(20000));
        pass.end = pass.start + static_cast<int64_t>(random_.Below(4096));
        pass.blockFrames = static_cast<int32_t>(1 + random_.Below(512));
        QvxHostInRecord& in = player.instance->In();
        QvxHostOutRecord& out = player.instance->Out();
        in.startSample = out.startSample = static_cast<int32_t>(pass.start);
        in.durationSamples = out.durationSamples = static_cast<int32_t>(pass.end - pass.start);
        in.sourceSound = out.destSound = {pass.sound.rate, pass.sound.channels, pass.sound.format,
                                          pass.sound.bytesPerSample, 0, nullptr};
        player.instance->LoadSpanParams(pass.start, pass.end, pass.sound.rate);
        Count(QVX_CMD_AUDIO_SETUP);
        const qvhost::CommandResult result = player.instance->Run(QVX_CMD_AUDIO_SETUP);
        Checked(player, QVX_CMD_AUDIO_SETUP, result);
        if (result.Ok()) {
            pass.next = std::clamp<int64_t>(out.startSample, pass.start - 100000, pass.end);
            player.pass = pass;
        }
    }

    // The open pass's next block; with no pass open, or now and then anyway, a block of its own.
    void Render(Player& player) {
        BlockFields fields;
        qvhost::SoundFormat sound;
        if (player.pass && player.pass->next < player.pass->end && !random_.Chance(0.05)) {
            OpenPass& pass = *player.pass;
            sound = pass.sound;
            const int64_t b1 = std::min(pass.next + pass.blockFrames, pass.end);
            const int64_t outStart = std::clamp(pass.next, pass.start, b1);
            fields.inStart = static_cast<int32_t>(pass.next);
            fields.inDuration = static_cast<int32_t>(b1 - pass.next);
            fields.outStart = static_cast<int32_t>(outStart);
            fields.outDuration = static_cast<int32_t>(b1 - outStart);
            fields.number = ++pass.blocksSent;
            pass.next = b1;
        } else {
            sound = player.pass ? player.pass->sound : RandomSound();
            fields.inStart = fields.outStart = static_cast<int32_t>(random_.Below(50000));
            fields.inDuration = fields.outDuration = static_cast<int32_t>(random_.Below(300));
        }
        fields.sourceFrames = fields.inDuration;
        fields.destFrames = fields.outDuration;
        sound.frames = fields.sourceFrames;
        const Frames input = NoiseFrames(sound, random_.Next());
        player.instance->LoadSpanParams(fields.inStart, int64_t{fields.inStart} + fields.inDuration, sound.rate);
        Frames output;
        Count(QVX_CMD_AUDIO_RENDER);
        const qvhost::CommandResult result = RenderGuardedBlock(*player.instance, sound, fields, input.data(), output);
        Checked(player, QVX_CMD_AUDIO_RENDER, result);
        if (result.Ok()) RequireCleanFloats(output, sound, Where() + ", audio render of " + BlockName(fields));
    }

    EffectUnderTest& subject_;
    Random random_;
    Player players_[2];
    int call_ = 0;
};

}  // namespace

void TestRandomCommands(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    // Switched on before any instance exists, so that the first handles are moved as well.
    subject.Heap().SetMoveUnlockedBlocks(true);
    // The sequence is a temporary that ends with this statement, before the subject is closed.
    CommandSequence(subject, context.seed).Run();
    subject.Close();
}

}  // namespace qvvalidate
