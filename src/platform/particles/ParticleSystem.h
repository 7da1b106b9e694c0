#pragma once
// ParticleSystem: the engine's particle emitter, a component of its object. While it plays it
// emits particles at a steady rate and in timed bursts over a run of `duration` seconds (repeated
// when looping), each with a lifetime, speed, size and colour drawn between authored ends from the
// engine's shared generator, flying from the emitter outwards in a uniformly random direction under
// a constant gravity, tinted over its life by an optional gradient. Particles live in the object's
// local space (they move with the object) or in world space (left behind where they were emitted).
//
// Time: the Update hook advances the system by the game's scaled frame time; Simulate advances it
// by hand (by any span: particles born and dead inside one span cost nothing, motion is integrated
// exactly) and leaves it paused, as the engine's own systems do. Emission events: the rate gives
// events spread evenly over the run's time (the first 1/rate seconds after the start), a burst
// (time, count) fires in the step whose span [t0, t1) holds its time, every cycle when looping;
// a particle born inside a step is aged by the rest of that step. Emission stops when the system
// holds maxParticles particles; of more rate events in a step than there is room for, the latest
// are emitted.
//
// Child systems are the particle systems on the object's descendants; Play, Stop, Pause, Clear and
// Simulate reach them when asked (withChildren). For drawing, fillVertexBuffer writes one textured
// quad per particle (four vertices with position, uv and colour, six indices) into a CPU buffer that
// a renderer uploads with `texture` and `material`.
//
// Authored values are checked one by one where they are set (negative sizes, lifetimes, rates,
// counts and a non-positive duration are refused with an error naming the field); a range whose
// ends are given the wrong way round draws between them all the same.
// Ownership: the system owns its particles and its vertex buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/Gradient.h"

namespace tw {

struct ParticleBurst {
    float time = 0;  // seconds into the run, 0 or more
    int count = 0;   // particles emitted, 0 or more
    friend bool operator==(const ParticleBurst&, const ParticleBurst&) = default;
};

enum class ParticleSimulationSpace { Local = 0, World = 1 };

struct Particle {
    Vec3 position;  // in the simulation space
    Vec3 velocity;
    float age = 0;
    float lifetime = 0;
    float size = 0;
    Color color;  // the start colour
};

struct ParticleVertex {
    Vec3 position;  // world space
    Vec2 uv;
    Color color;
};

struct ParticleVertexBuffer {
    std::vector<ParticleVertex> vertices;  // four per particle: bottom-left, bottom-right, top-right, top-left
    std::vector<std::uint32_t> indices;    // six per particle, two triangles
    std::uint64_t revision = 0;            // bumped by every fill, for the uploader
};

class ParticleSystem : public SceneComponent {
public:
    // Authored values; setters throw std::invalid_argument naming the field for a value out of range.
    float duration() const { return duration_; }
    void setDuration(float seconds);
    bool looping = true;
    bool playOnAwake = true;
    int maxParticles() const { return maxParticles_; }
    void setMaxParticles(int count);
    float emissionRate() const { return emissionRate_; }
    void setEmissionRate(float perSecond);
    const std::vector<ParticleBurst>& bursts() const { return bursts_; }
    void setBursts(std::vector<ParticleBurst> bursts);
    float minStartLifetime() const { return minStartLifetime_; }
    float maxStartLifetime() const { return maxStartLifetime_; }
    void setMinStartLifetime(float seconds);
    void setMaxStartLifetime(float seconds);
    float minStartSpeed = 5, maxStartSpeed = 5;
    float minStartSize() const { return minStartSize_; }
    float maxStartSize() const { return maxStartSize_; }
    void setMinStartSize(float size);
    void setMaxStartSize(float size);
    Color minStartColor{1, 1, 1, 1}, maxStartColor{1, 1, 1, 1};  // one draw blends between them
    Vec3 gravity{};                  // acceleration along the simulation space's axes
    Gradient colorOverLifetime;      // multiplies the start colour by age / lifetime; no keys: none
    ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
    float shapeRadius() const { return shapeRadius_; }
    void setShapeRadius(float radius);  // particles start this far from the emitter
    std::string texture;
    std::string material;

    // Playback. withChildren also reaches the systems on the object's descendants.
    void Play(bool withChildren = true);
    // Stops emitting; the living particles fly on unless `clear`.
    void Stop(bool withChildren = true, bool clear = false);
    void Pause(bool withChildren = true);
    void Clear(bool withChildren = true);
    // Advances by `seconds` (not negative), from a fresh start when `restart`, and leaves the system paused.
    void Simulate(float seconds, bool withChildren = true, bool restart = true);
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return paused_; }
    bool isEmitting() const { return playing_ && emitting_; }
    bool isStopped() const { return !playing_ && !paused_; }
    // Seconds into the current run.
    float time() const { return static_cast<float>(time_); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }
    // The systems on the object's descendants, in hierarchy order.
    std::vector<ParticleSystem*> childSystems() const;

    // Writes one camera-facing quad per particle; `right` and `up` are the camera's axes in world space.
    void fillVertexBuffer(ParticleVertexBuffer& out, Vec3 right = {1, 0, 0}, Vec3 up = {0, 1, 0}) const;
    // The system's own buffer, filled with the default axes.
    const ParticleVertexBuffer& vertexBuffer();

    void OnEnable() override;
    void Update() override;

private:
    void playSelf();
    void advance(double dt);
    void emit(double t0, double t1);
    void spawn(double bornAt, double now, Vec3 origin);
    Vec3 emitterOrigin() const;
    template <class Fn>
    void forEach(bool withChildren, Fn&& fn);

    float duration_ = 5;
    int maxParticles_ = 1000;
    float emissionRate_ = 10;
    std::vector<ParticleBurst> bursts_;
    float minStartLifetime_ = 5, maxStartLifetime_ = 5;
    float minStartSize_ = 1, maxStartSize_ = 1;
    float shapeRadius_ = 0;

    std::vector<Particle> particles_;
    std::vector<std::pair<double, int>> events_;  // this step's emission events: time, count
    ParticleVertexBuffer buffer_;
    double time_ = 0;
    double pendingEmission_ = 0;  // the fraction of a rate event carried into the next step
    bool playing_ = false;
    bool emitting_ = false;
    bool paused_ = false;
};

}  // namespace tw
