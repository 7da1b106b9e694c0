// Mixing costs at 48 kHz, one 60 Hz frame (800 stereo frames) per iteration, each against its
// baseline in the same run:
//   32 one-shots of 44.1 kHz effects (resampled) mixed by the AudioSystem through OpenAL Soft's
//     loopback device, with the frame's placement and refills  vs  a plain loop adding 32 16-bit
//     mono buffers into a float stereo frame with a gain each (the bare sum, no resampling)
//   the same with the effects at the output rate (no resampling)  vs  the same baseline
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "support/SoundFixtures.h"

namespace tw {
namespace {

constexpr int Rate = 48000;
constexpr int Voices = 32;
constexpr std::size_t FrameSamples = Rate / 60;

void BM_Audio_BaselinePlainSum32(benchmark::State& st) {
    std::vector<std::vector<std::int16_t>> inputs;
    for (int i = 0; i < Voices; ++i) inputs.push_back(test::sine(300 + 20 * i, 2, Rate));
    std::vector<float> out(FrameSamples * 2);
    std::size_t at = 0;
    for (auto _ : st) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < Voices; ++v) {
            const std::int16_t* in = inputs[v].data() + at;
            float gain = 0.5f / 32768.0f;
            for (std::size_t i = 0; i < FrameSamples; ++i) {
                float s = in[i] * gain;
                out[2 * i] += s;
                out[2 * i + 1] += s;
            }
        }
        at = (at + FrameSamples) % (inputs[0].size() - FrameSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Audio_BaselinePlainSum32);

void mixOneShots(benchmark::State& st, int clipRate) {
    AudioSystem::setOutput(AudioSystem::Output::Loopback, Rate);
    Engine engine;
    AudioSystem& audio = engine.service<AudioSystem>();
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (int i = 0; i < Voices; ++i)
        clips.push_back(AudioClip::fromSamples("fx" + std::to_string(i), test::sine(300 + 20 * i, 10, clipRate), 1, clipRate));
    AudioSource& source = engine.createObject("speaker").addComponent<AudioSource>();
    for (auto _ : st) {
        for (std::size_t playing = audio.voiceCount(); playing < Voices; ++playing)
            source.PlayOneShot(clips[playing], 0.5f);
        benchmark::DoNotOptimize(audio.render(FrameSamples).data());
    }
    st.counters["voices"] = static_cast<double>(audio.voiceCount());
}

void BM_Audio_Mix32OneShotsResampled(benchmark::State& st) { mixOneShots(st, 44100); }
BENCHMARK(BM_Audio_Mix32OneShotsResampled);
void BM_Audio_Mix32OneShotsAtOutputRate(benchmark::State& st) { mixOneShots(st, Rate); }
BENCHMARK(BM_Audio_Mix32OneShotsAtOutputRate);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
