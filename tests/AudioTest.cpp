// The mixer heard through OpenAL Soft's loopback device: clips decode, sources play, stop, pause,
// mix, scale and fade with distance, and bad files are clear errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/ExposedClasses.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/binding/ScriptState.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "support/SoundFixtures.h"

namespace tw {
namespace {

using test::oggBytes;
using test::rms;
using test::sine;
using test::toneLevel;
using test::wavBytes;

// Judges sound by rendering it into memory: a test builds a clip, usually from a generated sine,
// plays it on an AudioSource and pulls samples out of the AudioSystem. The samples are then
// measured by their overall level or by their level at one frequency. Playback moves on as samples
// are rendered or frames are stepped, not with the wall clock, so times can be worked out from
// sample counts. Where exact loudness matters, levels are divided by a reference taken in the same
// test, which cancels the mixer's own gain.
constexpr int Rate = 48000;
// One tenth of a second: 44 whole periods of 440 Hz.
constexpr std::size_t Window = 4800;

class Audio : public ::testing::Test {
protected:
    // The output is chosen before a test first asks for a source or for the audio system.
    void SetUp() override { AudioSystem::setOutput(AudioSystem::Output::Loopback, Rate); }

    AudioSource& source(const std::string& name = "speaker") { return engine.createObject(name).addComponent<AudioSource>(); }
    // One listen() uses 5280 samples, or 0.11 s, so a one-second tone lasts for nine of them. A
    // test that listens longer has to loop or replay.
    std::shared_ptr<AudioClip> tone(double hz, double seconds = 1.0) {
        return AudioClip::fromBytes("tone" + std::to_string(int(hz)), wavBytes(sine(hz, seconds, Rate), Rate));
    }
    AudioSystem& audio() { return engine.service<AudioSystem>(); }
    // A window after the mixer's start-up ramp.
    std::vector<float> listen() {
        // These 480 samples, 10 ms, are rendered and thrown away, but they still advance playback.
        audio().render(480);
        return audio().render(Window);
    }

    Engine engine;
};

TEST_F(Audio, APlayingClipIsHeardAtItsFrequency) {
    AudioSource& s = source();
    s.setClip(tone(440));
    s.Play();
    EXPECT_TRUE(s.isPlaying());
    auto heard = listen();
    EXPECT_GT(toneLevel(heard, 440, Rate), 0.2);
    // 1000 Hz also fits the window in whole periods, 100 of them, so the 440 Hz tone does not leak
    // into this reading.
    EXPECT_LT(toneLevel(heard, 1000, Rate), 0.01);
    // 480 + 4800 samples at 48000 per second is 0.11 s: the discarded part counts too.
    EXPECT_NEAR(s.time(), (480.0 + Window) / Rate, 0.01);
}

TEST_F(Audio, AStoppedSourceIsSilent) {
    AudioSource& s = source();
    s.setClip(tone(440));
    s.Play();
    // Lets the clip sound first, so that the silence below is the work of Stop().
    listen();
    s.Stop();
    EXPECT_FALSE(s.isPlaying());
    auto heard = listen();
    EXPECT_EQ(rms(heard), 0.0);
    EXPECT_EQ(audio().voiceCount(), 0u);
}

TEST_F(Audio, OneShotsMixOverEachOther) {
    AudioSource& s = source();
    s.PlayOneShot(tone(440), 1);
    s.PlayOneShot(tone(660), 1);
    EXPECT_EQ(audio().voiceCount(), 2u);
    auto heard = listen();
    double a = toneLevel(heard, 440, Rate), b = toneLevel(heard, 660, Rate);
    EXPECT_GT(a, 0.2);
    // Equal volumes should give equal levels, so the ratio is tested and not the absolute gain.
    EXPECT_NEAR(b / a, 1.0, 0.05);
    EXPECT_FALSE(s.isPlaying());  // one-shots are not the source's clip
}

TEST_F(Audio, VolumesScaleTheOutput) {
    struct Case { float source, shot, global; };
    // The three factors multiply: {0.5, 0.5, 0.5} must give 0.125 of the full level.
    const Case cases[] = {{1, 1, 1}, {0.5f, 1, 1}, {1, 0.25f, 1}, {1, 1, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 1, 1}};
    AudioSource& s = source();
    auto clip = tone(440);
    s.PlayOneShot(clip, 1);
    double full = rms(listen());
    // `full` is the divisor of every case below, so a silent reference ends the test.
    ASSERT_GT(full, 0.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.shot << " " << c.global);
        // Stop() also ends one-shots; without it the previous case would still sound and raise the
        // level.
        s.Stop();
        s.setVolume(c.source);
        audio().setVolume(c.global);
        s.PlayOneShot(clip, c.shot);
        EXPECT_NEAR(rms(listen()) / full, c.source * c.shot * c.global, 0.02);
    }
    s.Stop();
    // Both volumes go back to 1, so the silence that follows can only come from the mute.
    s.setVolume(1);
    audio().setVolume(1);
    s.setClip(clip);
    s.setMute(true);
    s.Play();
    EXPECT_EQ(rms(listen()), 0.0);
    EXPECT_TRUE(s.isPlaying());
}

TEST_F(Audio, PauseHoldsTheClipAndItsTime) {
    AudioSource& s = source();
    s.setClip(tone(440));
    s.Play();
    listen();
    s.Pause();
    EXPECT_FALSE(s.isPlaying());
    double held = s.time();
    EXPECT_EQ(rms(listen()), 0.0);
    // Compared exactly, because a paused clip must not advance even while a window is rendered.
    EXPECT_DOUBLE_EQ(s.time(), held);
    s.UnPause();
    EXPECT_GT(toneLevel(listen(), 440, Rate), 0.2);

    audio().setPaused(true);
    EXPECT_EQ(rms(listen()), 0.0);
    // Pausing the whole system leaves the source's own state alone, unlike Pause() above, after
    // which isPlaying() is false.
    EXPECT_TRUE(s.isPlaying());
    audio().setPaused(false);
    EXPECT_GT(toneLevel(listen(), 440, Rate), 0.2);
}

TEST_F(Audio, ASpatialSourceFadesWithDistanceFromTheListener) {
    engine.createObject("ears").addComponent<AudioListener>();
    struct Case { float blend, distance, level; };
    // Attenuation minDistance / distance, blended: 1 - blend + blend / distance.
    const Case cases[] = {{1, 0.5f, 1}, {1, 1, 1}, {1, 4, 0.25f}, {1, 10, 0.1f}, {0, 10, 1}, {0.5f, 4, 0.625f}, {1, 1000, 1.0f / 500}};
    AudioSource& s = source();
    auto clip = tone(440);
    s.PlayOneShot(clip, 1);
    // The reference is taken before any blend or position is set.
    double near = rms(listen());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blend << " at " << c.distance);
        s.Stop();
        s.setSpatialBlend(c.blend);
        s.sceneObject().setPosition({0, 0, c.distance});  // straight ahead: no panning
        s.PlayOneShot(clip, 1);
        EXPECT_NEAR(rms(listen()) / near, c.level, 0.02);
    }
}

TEST_F(Audio, OggClipsDecodeOrStreamAndLoop) {
    // Half a second, which is 24000 samples per pass of the loop.
    std::string ogg = oggBytes(sine(440, 0.5, Rate), Rate);
    for (auto type : {AudioClip::LoadType::DecompressOnLoad, AudioClip::LoadType::Streaming}) {
        SCOPED_TRACE(type == AudioClip::LoadType::Streaming ? "streamed" : "decoded");
        auto clip = AudioClip::fromBytes("music", ogg, type);
        EXPECT_EQ(clip->streamed(), type == AudioClip::LoadType::Streaming);
        EXPECT_EQ(clip->samples(), Rate / 2);
        EXPECT_EQ(clip->frequency(), Rate);
        AudioSource& s = source();
        s.setClip(clip);
        s.setLoop(true);
        s.Play();
        // Three times the clip's length: a loop goes on.
        for (int i = 0; i < 15; ++i) listen();
        // 15 windows of 0.11 s make 1.65 s, more than three passes, so sound here proves the loop.
        auto heard = listen();
        EXPECT_GT(toneLevel(heard, 440, Rate), 0.2);
        EXPECT_TRUE(s.isPlaying());
        EXPECT_LT(s.time(), clip->length());
        s.setLoop(false);
        // Moves the streamed clip to 0.4 s, leaving 0.1 s of it. The 12 windows that follow last
        // 1.32 s, enough for either kind of clip to finish.
        if (clip->streamed()) s.setTime(0.4);
        for (int i = 0; i < 12; ++i) listen();
        EXPECT_FALSE(s.isPlaying());
        EXPECT_EQ(rms(listen()), 0.0);
        // Each round makes a source of its own, so this one is removed before the next begins.
        engine.destroyImmediate(s.sceneObject());
    }
    // With no load type given, the length decides: half a second is decoded at once, eleven
    // seconds are streamed.
    EXPECT_FALSE(AudioClip::fromBytes("short", ogg)->streamed());
    EXPECT_TRUE(AudioClip::fromBytes("long", oggBytes(sine(440, 11, 8000), 8000))->streamed());
}

TEST_F(Audio, AClipThatEndsStopsAndFreesItsVoiceAsFramesPass) {
    AudioSource& s = source();
    s.setClip(tone(440, 0.1));
    s.Play();
    s.PlayOneShot(tone(660, 0.1), 1);
    EXPECT_EQ(audio().voiceCount(), 2u);
    // 12 frames of 1/60 s are 0.2 s, twice the clips' length. Nothing is rendered by hand, so the
    // frames themselves must move playback on and release the voices.
    for (int i = 0; i < 12; ++i) engine.step(1.0 / 60);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(audio().voiceCount(), 0u);
}

TEST_F(Audio, TheDemosClickAndMusicAreHeard) {
    const std::string dir = std::string(TIDEWELL_SOURCE_DIR) + "/examples/demo/StreamingAssets/audio/";
    auto click = AudioClip::fromFile(dir + "click.wav");
    auto music = AudioClip::fromFile(dir + "music.ogg");
    EXPECT_NEAR(click->length(), 0.05, 0.001);
    EXPECT_NEAR(music->length(), 8.0, 0.001);
    AudioSource& s = source();
    s.PlayOneShot(click, 1);
    // 2400 samples are 0.05 s, the whole click. listen() would throw away its first 10 ms.
    EXPECT_GT(toneLevel(audio().render(2400), 1400, Rate), 0.02);
    s.setClip(music);
    s.setLoop(true);
    s.Play();
    EXPECT_GT(rms(listen()), 0.02);
}

TEST_F(Audio, ReplacingAPlayingClipGivesItsVoiceBack) {
    // More replacements than the device has voices: each must free the one it replaces.
    AudioSource& s = source();
    auto a = tone(440, 0.2), b = tone(660, 0.2);
    // The last round has i = 299, which is odd, so the source ends up playing `a` at 440 Hz. The
    // one-shot of `b` then needs a voice of its own, and both tones must be heard.
    for (int i = 0; i < 300; ++i) {
        s.setClip(i % 2 ? a : b);
        s.Play();
    }
    s.PlayOneShot(b, 1);
    auto heard = listen();
    EXPECT_GT(toneLevel(heard, 440, Rate), 0.2);
    EXPECT_GT(toneLevel(heard, 660, Rate), 0.2);
}

TEST_F(Audio, AClipWithoutSamplesPlaysSilentlyAndEnds) {
    auto empty = AudioClip::fromBytes("empty", wavBytes({}, Rate));
    EXPECT_EQ(empty->samples(), 0);
    // Room for one stereo frame, although the read is expected to deliver none.
    std::int16_t frame[2];
    EXPECT_EQ(empty->openStream()->read(frame, 1), 0u);
    AudioSource& s = source();
    s.setClip(empty);
    s.Play();
    s.PlayOneShot(empty, 1);
    EXPECT_EQ(rms(listen()), 0.0);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(audio().voiceCount(), 0u);
}

TEST_F(Audio, BadFilesAreClearErrors) {
    std::string wav = wavBytes(sine(440, 0.01, Rate), Rate);
    std::string sixChannels = wav;
    // Byte 22 of a WAV header is the low byte of the channel count; byte 20, changed below, is
    // that of the format code.
    sixChannels[22] = 6;
    // The cut leaves the data chunk's stated size as it was, so it now promises more bytes than
    // the file has.
    std::string truncated = wav.substr(0, 60);
    std::string ulaw = wav;
    ulaw[20] = 7;
    // 36 bytes hold the RIFF header (12) and the format chunk (24) and end just before the data
    // chunk.
    std::string noData = wav.substr(0, 36);
    std::string ogg = oggBytes(sine(440, 0.2, Rate), Rate);
    // The beginning is kept, so the bytes are still recognised as Ogg and fail later, when the
    // stream is opened.
    std::string damagedOgg = ogg.substr(0, 60);
    struct Case { std::string bytes, message; };
    const Case cases[] = {
        {"", "AudioClip 'bad': not a WAV or Ogg Vorbis file"},
        {"ID3 an mp3", "AudioClip 'bad': not a WAV or Ogg Vorbis file"},
        {truncated, "AudioClip 'bad': a WAV chunk runs past the end of the file"},
        {sixChannels, "AudioClip 'bad': WAV with 6 channels (one or two are played)"},
        {ulaw, "AudioClip 'bad': unsupported WAV encoding (format 7, 16 bits)"},
        {noData, "AudioClip 'bad': the WAV file has no data chunk"},
        {damagedOgg, "AudioClip 'bad': not a readable Ogg Vorbis stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            AudioClip::fromBytes("bad", c.bytes);
            // Reports the missing error without leaving the loop, so the remaining cases still
            // run.
            ADD_FAILURE() << "no error";
        } catch (const AudioError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The inner catch checks the message and throws again, so that EXPECT_THROW can check the type
    // as well.
    EXPECT_THROW(
        {
            try {
                AudioClip::fromFile("/nonexistent/click.wav");
            } catch (const AudioError& e) {
                EXPECT_STREQ(e.what(), "AudioClip '/nonexistent/click.wav': could not read file");
                throw;
            }
        },
        AudioError);
}

TEST_F(Audio, ScriptsLoadAndPlayClips) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("tidewell-audio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "click.wav").string(), std::ios::binary) << wavBytes(sine(440, 1, Rate), Rate);
    std::ofstream((dir / "broken.wav").string(), std::ios::binary) << "RIFF\x10\0\0\0WAVEfmt ";
    registerExposedClasses();
    ScriptState state;
    state.exportTypes();
    state.doString("dir = '" + dir.string() + "/'", "=dir");
    // The variables other than `o` are global on purpose: the later chunk and the C++ checks read
    // them from the state.
    state.doString(R"(
        local o = SceneObject.Create("speaker")
        src = o:AddComponent("AudioSource")
        src.volume = 0.5
        click = AudioClip.Load(dir .. "click.wav")
        src:PlayOneShot(click)
        ok, err = pcall(AudioClip.Load, dir .. "broken.wav")
        AudioListener.volume = 0.5
    )", "=play");
    auto heard = listen();
    // Source and listener volume are both 0.5, a quarter together, so the usual limit of 0.2
    // becomes 0.05.
    EXPECT_GT(toneLevel(heard, 440, Rate), 0.05);
    state.doString("length, playing, gvol = click.length, src.isPlaying, AudioListener.volume", "=read");
    state.pushGlobal("length");
    EXPECT_DOUBLE_EQ(lua_tonumber(state.L(), -1), 1.0);
    state.pushGlobal("err");
    // Searched for and not compared whole, so text before or after this part does not matter.
    EXPECT_NE(std::string(lua_tostring(state.L(), -1)).find("AudioClip '" + dir.string() + "/broken.wav': "), std::string::npos);
    state.pushGlobal("gvol");
    EXPECT_DOUBLE_EQ(lua_tonumber(state.L(), -1), 0.5);
    // Removes the three globals pushed above in one go.
    lua_pop(state.L(), 3);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw
