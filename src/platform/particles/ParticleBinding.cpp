// Script binding of the particle system. A burst is written in stored object files as
//     {"time": 0.5, "count": 20}      (missing keys keep 0)
// and the simulation space as "Local" or "World" (or 0, 1).
#include "platform/particles/ParticleBinding.h"

#include "platform/particles/ParticleSystem.h"
#include "platform/binding/ClassBinder.h"
#include "platform/engine/Gradient.h"

namespace tw {

// Decodes one burst from its stored JSON form, handing each number to the decoder of its own type.
// Signs are not checked here; ParticleSystem::setBursts, the setter registered for the bursts
// property, refuses negative values.
template <>
struct StoredValue<ParticleBurst> {
    // Spells the same shape as the error text in decode, so a new key has to be added to both.
    static std::string form() { return "{\"time\": seconds, \"count\": n}"; }
    static ParticleBurst decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        // Has to precede the loop: items() also accepts arrays and null, so [] or null would
        // otherwise pass as a burst of zeros, and [0.5, 20] would be reported as having an unknown
        // key 0.
        if (!j.is_object()) throw StoredObjectError("expected a burst {\"time\": seconds, \"count\": n}");
        ParticleBurst b;
        // Walking the keys that are present, instead of asking for the two known ones, is what
        // exposes misspellings: {"time": 0.5, "cout": 20} is refused and names "cout", where a
        // lookup would quietly leave the count at 0.
        for (const auto& [key, value] : j.items()) {
            if (key == "time")
                b.time = StoredValue<float>::decode(value, ids);
            else if (key == "count")
                b.count = StoredValue<int>::decode(value, ids);
            else
                throw StoredObjectError("a burst has no key " + key);
        }
        return b;
    }
};

void bindParticleTypes() {
    // The flag is a plain bool without a lock, so calls must not overlap on different threads.
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;

    // Stored files may hold the numbers 0 and 1 in place of the names, so renaming or renumbering
    // a value changes what existing files mean.
    defineEnum<ParticleSimulationSpace>("ParticleSystemSimulationSpace")
        .value("Local", ParticleSimulationSpace::Local)
        .value("World", ParticleSimulationSpace::World)
        .describe("Where particles live: moving with their object, or left in the world where they were emitted.");
    // The two fields are written directly, without a range check; a negative time or count is
    // refused only when a list holding the burst is assigned to a system.
    defineClass<ParticleBurst>("ParticleBurst").finiteNumbers()
        .constructor<float, int>(defaults(0.0f, 0))
        .field("time", &ParticleBurst::time, doc("Seconds into the run."))
        .field("count", &ParticleBurst::count, doc("Particles emitted."))
        .describe("A number of particles emitted at once, at a time of each run.");

    using P = ParticleSystem;
    // Values with a checking setter are bound as properties, while those that accept anything are
    // bound as plain fields; moving one from property to field would bypass its check. The bursts
    // getter returns a copy of the list, so editing that copy has no effect until it is assigned
    // back. Default arguments are not part of a member function pointer, so those of the playback
    // methods are repeated here and must be kept equal to the ones in the class declaration.
    // Simulate has no default for its first argument, the time.
    defineClass<P>("ParticleSystem").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("duration", &P::duration, &P::setDuration, authored, doc("Seconds of one run, above 0."))
        .field("looping", &P::looping, authored, doc("Whether runs repeat."))
        .field("playOnAwake", &P::playOnAwake, authored, doc("Whether the system plays when enabled."))
        .property("maxParticles", &P::maxParticles, &P::setMaxParticles, authored, doc("Emission stops at this many particles."))
        .property("emissionRate", &P::emissionRate, &P::setEmissionRate, authored, doc("Particles per second."))
        .property("bursts", [](P& p) { return p.bursts(); }, &P::setBursts, authored, doc("Timed bursts of each run."))
        .property("minStartLifetime", &P::minStartLifetime, &P::setMinStartLifetime, authored, doc("Shortest lifetime, seconds."))
        .property("maxStartLifetime", &P::maxStartLifetime, &P::setMaxStartLifetime, authored, doc("Longest lifetime, seconds."))
        .field("minStartSpeed", &P::minStartSpeed, authored, doc("Slowest start, units per second."))
        .field("maxStartSpeed", &P::maxStartSpeed, authored, doc("Fastest start, units per second."))
        .property("minStartSize", &P::minStartSize, &P::setMinStartSize, authored, doc("Smallest quad side."))
        .property("maxStartSize", &P::maxStartSize, &P::setMaxStartSize, authored, doc("Largest quad side."))
        .field("minStartColor", &P::minStartColor, authored, doc("One end of the start colours."))
        .field("maxStartColor", &P::maxStartColor, authored, doc("The other end of the start colours."))
        .field("gravity", &P::gravity, authored, doc("Acceleration along the simulation space's axes."))
        .field("colorOverLifetime", &P::colorOverLifetime, authored, doc("Tint by age over lifetime; no keys: none."))
        .field("simulationSpace", &P::simulationSpace, authored, doc("Local or World."))
        .property("shapeRadius", &P::shapeRadius, &P::setShapeRadius, authored, doc("Distance from the emitter at which particles start."))
        .field("texture", &P::texture, authored, doc("The texture of the quads."))
        .field("material", &P::material, authored, doc("The material of the quads."))
        .method("Play", &P::Play, defaults(true), doc("Plays, resumes a pause, or restarts a finished run.", {"withChildren"}))
        .method("Stop", &P::Stop, defaults(true, false), doc("Stops emitting; clear also removes the particles.", {"withChildren", "clear"}))
        .method("Pause", &P::Pause, defaults(true), doc("Freezes the system.", {"withChildren"}))
        .method("Clear", &P::Clear, defaults(true), doc("Removes the living particles.", {"withChildren"}))
        .method("Simulate", &P::Simulate, defaults(true, true),
                doc("Advances by t seconds (from a fresh start when restart) and pauses.", {"t", "withChildren", "restart"}))
        .property("isPlaying", &P::isPlaying)
        .property("isPaused", &P::isPaused)
        .property("isEmitting", &P::isEmitting)
        .property("isStopped", &P::isStopped)
        .property("time", &P::time, doc("Seconds into the current run."))
        .property("particleCount", &P::particleCount)
        .describe("Emits, moves and tints particles drawn as textured quads.");
}

}  // namespace tw
