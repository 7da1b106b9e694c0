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

// Exposes clips, sources and the listener to scripts by chaining registrations on class
// definitions, which bindAudioTypes makes on its first call. Clip loading goes through lambdas
// that turn the script's optional stream flag into a load type: true gives Streaming, false gives
// DecompressOnLoad, and an absent value stays absent so that the clip decides for itself. Source
// members bind straight to the C++ accessors, so their clamping applies to scripts too. The
// listener's static properties go to the current engine's audio system instead of to an object.
std::optional<AudioClip::LoadType> loadTypeOf(std::optional<bool> stream) {
    if (!stream) return std::nullopt;
    return *stream ? AudioClip::LoadType::Streaming : AudioClip::LoadType::DecompressOnLoad;
}

// Looked up on every call and not kept, so the static properties act on whichever engine is
// current when the script uses them.
AudioSystem& audio() { return Engine::current().service<AudioSystem>(); }

}  // namespace

void bindAudioTypes() {
    // The flag is set before the first registration, so a repeated call returns at once and
    // defines no class twice.
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;

    // Scripts get clips from Load and FromBytes, and the properties have no setters, in keeping
    // with a clip being immutable once made.
    defineClass<AudioClip>("AudioClip")
        .staticMethod("Load", [](const std::string& path, std::optional<bool> stream) { return AudioClip::fromFile(path, loadTypeOf(stream)); },
                      defaults(std::optional<bool>{}),
                      doc("Reads a WAV or Ogg Vorbis file; stream true streams it, false decodes it up front, nil decides by length.",
                          {"path", "stream"}))
        .staticMethod("FromBytes", [](const std::string& name, const ScriptBytes& bytes, std::optional<bool> stream) {
            // The name only labels the clip and its error messages. The format is recognised from
            // the leading bytes, so a name ending in .wav does not stop Ogg data from loading.
            return AudioClip::fromBytes(name, bytes.data, loadTypeOf(stream));
        }, defaults(std::optional<bool>{}),
                      doc("Reads a clip from WAV or Ogg Vorbis bytes (a bundle asset's bytes, say).", {"name", "bytes", "stream"}))
        .property("name", &AudioClip::name, doc("The path or name it was read under."))
        .property("length", &AudioClip::length, doc("Seconds."))
        .property("samples", &AudioClip::samples, doc("Length in samples per channel."))
        .property("channels", &AudioClip::channels, doc("1 or 2."))
        .property("frequency", &AudioClip::frequency, doc("Samples per second."))
        .property("streamed", &AudioClip::streamed, doc("Whether it is decoded while it plays rather than held decoded."))
        .describe("A sound from a WAV or Ogg Vorbis file: decoded up front, or streamed while it plays (long music).");

    // Out-of-range numbers are adjusted by the setters and raise no error: a volume of 3 is stored
    // as 1, and a pitch of 0 as 0.01. Writing time seeks while the clip's voice is playing and
    // otherwise sets where the next Play begins, so time = 5 followed by Play starts five seconds
    // in, if the clip is that long.
    defineClass<AudioSource>("AudioSource")
        .base<SceneComponent>()
        .component()
        .property("clip", &AudioSource::clip, &AudioSource::setClip, doc("What Play plays; a new clip stops the old one."))
        .property("volume", &AudioSource::volume, &AudioSource::setVolume, authored, doc("0..1."))
        .property("pitch", &AudioSource::pitch, &AudioSource::setPitch, authored, doc("Speed and pitch together, 0.01..4 (1 as recorded)."))
        .property("loop", &AudioSource::loop, &AudioSource::setLoop, authored, doc("Whether the clip starts over at its end."))
        .property("mute", &AudioSource::mute, &AudioSource::setMute, authored, doc("Silences the source; it goes on playing."))
        .property("playOnAwake", &AudioSource::playOnAwake, &AudioSource::setPlayOnAwake, authored, doc("Plays the clip when the source is first enabled."))
        .property("spatialBlend", &AudioSource::spatialBlend, &AudioSource::setSpatialBlend, authored, doc("0 heard as is (2D) .. 1 placed and attenuated from the listener (3D)."))
        .property("minDistance", &AudioSource::minDistance, &AudioSource::setMinDistance, authored, doc("Within this distance a 3D source is at full volume; beyond, minDistance / distance."))
        .property("maxDistance", &AudioSource::maxDistance, &AudioSource::setMaxDistance, authored, doc("Beyond this distance a 3D source grows no quieter."))
        .property("isPlaying", &AudioSource::isPlaying, doc("Playing its clip and not paused (a global pause leaves it playing)."))
        .property("time", &AudioSource::time, &AudioSource::setTime, doc("The clip's play position in seconds."))
        .method("Play", &AudioSource::Play, doc("Plays the clip from its start (or from time, when it was set while stopped)."))
        .method("Stop", &AudioSource::Stop, doc("Stops the clip and the source's one-shots."))
        .method("Pause", &AudioSource::Pause, doc("Holds the clip where it is."))
        .method("UnPause", &AudioSource::UnPause, doc("Goes on after Pause."))
        .method("PlayOneShot", &AudioSource::PlayOneShot, defaults(1.0f),
                doc("Plays clip once over the source's other sounds, at volume times volumeScale.", {"clip", "volumeScale"}))
        .describe("Plays clips on its object: 2D, or placed and attenuated from the AudioListener by spatialBlend.");

    // Volume and pause belong to the audio system, so they are static and bound through lambdas; a
    // script can set them without holding a listener.
    defineClass<AudioListener>("AudioListener")
        .base<SceneComponent>()
        .component()
        .staticProperty("volume", [] { return audio().volume(); }, [](float v) { audio().setVolume(v); }, doc("The volume of all sound, 0..1."))
        .staticProperty("pause", [] { return audio().paused(); }, [](bool p) { audio().setPaused(p); }, doc("Holds every playing sound while true."))
        .describe("The ears of the scene (the last enabled one); volume (0..1) and pause act on all sound.");
}

}  // namespace tw
