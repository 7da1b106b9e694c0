// Script bindings of AudioClip, AudioSource and AudioListener.
#include "platform/audio/AudioBinding.h"

#include <optional>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/binding/ClassBinder.h"
#include "platform/engine/Engine.h"

namespace tw {
namespace {

std::optional<AudioClip::LoadType> loadTypeOf(std::optional<bool> stream) {
    if (!stream) return std::nullopt;
    return *stream ? AudioClip::LoadType::Streaming : AudioClip::LoadType::DecompressOnLoad;
}

AudioSystem& audio() { return Engine::current().service<AudioSystem>(); }

}  // namespace

void bindAudioTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;

    defineClass<AudioClip>("AudioClip")
        .staticMethod("Load", [](const std::string& path, std::optional<bool> stream) { return AudioClip::fromFile(path, loadTypeOf(stream)); },
                      defaults(std::optional<bool>{}),
                      doc("Reads a WAV or Ogg Vorbis file; stream true streams it, false decodes it up front, nil decides by length.",
                          {"path", "stream"}))
        .staticMethod("FromBytes", [](const std::string& name, const ScriptBytes& bytes, std::optional<bool> stream) {
            return AudioClip::fromBytes(name, bytes.data, loadTypeOf(stream));
        }, defaults(std::optional<bool>{}),
                      doc("Reads a clip from WAV or Ogg Vorbis bytes (a bundle asset's bytes, say).", {"name", "bytes", "stream"}))
        .property("name", &AudioClip::name)
        .property("length", &AudioClip::length)
        .property("samples", &AudioClip::samples)
        .property("channels", &AudioClip::channels)
        .property("frequency", &AudioClip::frequency)
        .property("streamed", &AudioClip::streamed)
        .describe("A sound from a WAV or Ogg Vorbis file: decoded up front, or streamed while it plays (long music).");

    defineClass<AudioSource>("AudioSource")
        .base<SceneComponent>()
        .component()
        .property("clip", &AudioSource::clip, &AudioSource::setClip)
        .property("volume", &AudioSource::volume, &AudioSource::setVolume, authored)
        .property("pitch", &AudioSource::pitch, &AudioSource::setPitch, authored)
        .property("loop", &AudioSource::loop, &AudioSource::setLoop, authored)
        .property("mute", &AudioSource::mute, &AudioSource::setMute, authored)
        .property("playOnAwake", &AudioSource::playOnAwake, &AudioSource::setPlayOnAwake, authored)
        .property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::setSpatialBlend, authored)
        .property("minDistance", &AudioSource::minDistance, &AudioSource::setMinDistance, authored)
        .property("maxDistance", &AudioSource::maxDistance, &AudioSource::setMaxDistance, authored)
        .property("isPlaying", &AudioSource::isPlaying)
        .property("time", &AudioSource::time, &AudioSource::setTime)
        .method("Play", &AudioSource::Play, doc("Plays the clip from its start (or from time, when it was set while stopped)."))
        .method("Stop", &AudioSource::Stop, doc("Stops the clip and the source's one-shots."))
        .method("Pause", &AudioSource::Pause, doc("Holds the clip where it is."))
        .method("UnPause", &AudioSource::UnPause, doc("Goes on after Pause."))
        .method("PlayOneShot", &AudioSource::PlayOneShot, defaults(1.0f),
                doc("Plays clip once over the source's other sounds, at volume times volumeScale.", {"clip", "volumeScale"}))
        .describe("Plays clips on its object: 2D, or placed and attenuated from the AudioListener by spatialBlend.");

    defineClass<AudioListener>("AudioListener")
        .base<SceneComponent>()
        .component()
        .staticProperty("volume", [] { return audio().volume(); }, [](float v) { audio().setVolume(v); })
        .staticProperty("pause", [] { return audio().paused(); }, [](bool p) { audio().setPaused(p); })
        .describe("The ears of the scene (the last enabled one); volume (0..1) and pause act on all sound.");
}

}  // namespace tw
