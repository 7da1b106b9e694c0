/*
 * Simulates particles on the CPU and turns them into quads for drawing. Playback calls only change
 * the playing, emitting and paused flags, apart from Simulate, which also steps time; Update does
 * that stepping during normal play. A step first ages and moves the living particles, then gathers
 * the emission events of its time span and spawns their particles already aged to the step's end,
 * and finally decides whether the run goes on. Filling a vertex buffer reads the resulting
 * particles without changing them.
 */
#include "platform/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {
namespace {

// The longest span one step takes: beyond it every particle has long since died, and the float
// ages stay finite.
constexpr double LongestStep = 1e9;

[[noreturn]] void refuse(const char* field, const std::string& why, double value) {
    throw std::invalid_argument(std::string("ParticleSystem.") + field + " " + why + ", got " + std::to_string(value));
}
void notNegative(const char* field, double value) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(value >= 0) || !std::isfinite(value)) refuse(field, "must be a finite number not below 0", value);
}

Color blend(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void collectSystems(const SceneObject& object, std::vector<ParticleSystem*>& out) {
    // Starts at the children, so the object's own systems are left out; each child's systems come
    // before those of its descendants.
    for (const auto& child : object.children()) {
        for (const auto& c : child->components())
            if (auto* system = dynamic_cast<ParticleSystem*>(c.get()); system && system->isAlive()) out.push_back(system);
        collectSystems(*child, out);
    }
}

}  // namespace

void ParticleSystem::setDuration(float seconds) {
    // Zero must be refused because emit divides by the duration and advance takes a remainder by
    // it.
    if (!(seconds > 0) || !std::isfinite(seconds)) refuse("duration", "must be a finite number above 0", seconds);
    duration_ = seconds;
}
void ParticleSystem::setMaxParticles(int count) {
    notNegative("maxParticles", count);
    maxParticles_ = count;
}
void ParticleSystem::setEmissionRate(float perSecond) {
    notNegative("emissionRate", perSecond);
    emissionRate_ = perSecond;
}
void ParticleSystem::setBursts(std::vector<ParticleBurst> bursts) {
    // The whole list is checked before it is stored, so a refused list leaves the old bursts in
    // place.
    for (const auto& b : bursts) {
        notNegative("bursts time", b.time);
        notNegative("bursts count", b.count);
    }
    bursts_ = std::move(bursts);
}
void ParticleSystem::setMinStartLifetime(float seconds) {
    notNegative("minStartLifetime", seconds);
    minStartLifetime_ = seconds;
}
void ParticleSystem::setMaxStartLifetime(float seconds) {
    notNegative("maxStartLifetime", seconds);
    maxStartLifetime_ = seconds;
}
void ParticleSystem::setMinStartSize(float size) {
    notNegative("minStartSize", size);
    minStartSize_ = size;
}
void ParticleSystem::setMaxStartSize(float size) {
    notNegative("maxStartSize", size);
    maxStartSize_ = size;
}
void ParticleSystem::setShapeRadius(float radius) {
    notNegative("shapeRadius", radius);
    shapeRadius_ = radius;
}

std::vector<ParticleSystem*> ParticleSystem::childSystems() const {
    std::vector<ParticleSystem*> out;
    collectSystems(sceneObject(), out);
    return out;
}

template <class Fn>
void ParticleSystem::forEach(bool withChildren, Fn&& fn) {
    // The children are gathered before fn first runs and are held by Ref, so each one is looked up
    // again just before its turn.
    std::vector<Ref<ParticleSystem>> children;
    if (withChildren)
        for (ParticleSystem* c : childSystems()) children.emplace_back(c);
    fn(*this);
    for (auto& c : children)
        if (ParticleSystem* system = c.get()) fn(*system);
}

void ParticleSystem::playSelf() {
    if (paused_) {
        paused_ = false;
        // Clear can leave a paused system no longer playing; that case falls through and starts a
        // new run.
        if (playing_) return;
    }
    if (playing_ && emitting_) return;
    // Also reached while the last particles of a finished run still fly: the clock restarts and
    // they are kept.
    time_ = 0;
    pendingEmission_ = 0;
    playing_ = emitting_ = true;
}

void ParticleSystem::Play(bool withChildren) {
    forEach(withChildren, [](ParticleSystem& s) { s.playSelf(); });
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
    forEach(withChildren, [clear](ParticleSystem& s) {
        s.emitting_ = false;
        s.paused_ = false;
        if (clear) s.particles_.clear();
        // With particles left the system goes on playing without emitting, until advance finds the
        // last one dead.
        if (s.particles_.empty()) s.playing_ = false;
    });
}

void ParticleSystem::Pause(bool withChildren) {
    forEach(withChildren, [](ParticleSystem& s) {
        if (s.playing_) s.paused_ = true;
    });
}

void ParticleSystem::Clear(bool withChildren) {
    forEach(withChildren, [](ParticleSystem& s) {
        s.particles_.clear();
        if (!s.emitting_) s.playing_ = false;
    });
}

void ParticleSystem::Simulate(float seconds, bool withChildren, bool restart) {
    if (!(seconds >= 0) || !std::isfinite(seconds))
        throw std::invalid_argument("ParticleSystem.Simulate on " + sceneObject().name() +
                                    ": the time must be a finite number not below 0, got " + std::to_string(seconds));
    forEach(withChildren, [seconds, restart](ParticleSystem& s) {
        if (restart) {
            s.particles_.clear();
            // Clearing playing_ makes the playSelf call below reset the clock.
            s.playing_ = s.paused_ = false;
        }
        s.paused_ = false;
        if (!s.playing_) s.playSelf();
        s.advance(seconds);
        // A run that ended within the span is left stopped, not paused: without looping, with a
        // duration and lifetimes of 5, Simulate(20) outlasts every particle.
        s.paused_ = s.playing_;
    });
}

void ParticleSystem::OnEnable() {
    if (playOnAwake && !playing_) playSelf();
}

void ParticleSystem::Update() {
    if (isPlaying()) advance(engine().time.deltaTime);
}

Vec3 ParticleSystem::emitterOrigin() const {
    return simulationSpace == ParticleSimulationSpace::World ? sceneObject().position() : Vec3{};
}

void ParticleSystem::advance(double dt) {
    if (!playing_ || !(dt > 0)) return;
    dt = std::min(dt, LongestStep);
    auto step = static_cast<float>(dt);
    Vec3 fall = gravity * (0.5f * step * step);
    Vec3 pull = gravity * step;
    for (std::size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.age += step;
        if (p.age >= p.lifetime) {
            // The last particle fills the gap, so order is not kept; i stays put because the moved
            // particle has not been aged yet.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        // Position uses the velocity from before this step, plus half of gravity times the step
        // squared. From rest under -10, one step of 1 gives -5, and two steps of 0.5 give -1.25
        // and -3.75, the same total.
        p.position = p.position + p.velocity * step + fall;
        p.velocity = p.velocity + pull;
        ++i;
    }
    // Emitting after the loop keeps new particles from being aged twice, as spawn already ages
    // them to the end of the step.
    if (emitting_) emit(time_, time_ + dt);
    time_ += dt;
    if (!looping && time_ >= duration_) emitting_ = false;
    if (looping && time_ >= duration_) time_ = std::fmod(time_, static_cast<double>(duration_));
    if (!emitting_ && particles_.empty()) playing_ = false;
}

void ParticleSystem::emit(double t0, double t1) {
    const double end = looping ? std::numeric_limits<double>::infinity() : duration_;
    const double longestLife = std::max(minStartLifetime_, maxStartLifetime_);
    // Events at or before `dead` have died by t1.
    const double dead = t1 - longestLife;
    auto room = static_cast<double>(std::max(0, maxParticles_ - particleCount()));
    events_.clear();

    const double emitEnd = std::min(t1, end);
    if (emissionRate_ > 0 && emitEnd > t0) {
        const double rate = emissionRate_;
        const double carried = pendingEmission_;
        // At rate 10 with nothing carried, a step of 0.25 totals 2.5: two events, at 0.1 and 0.2,
        // and 0.5 carried. The next step's first event then falls at 0.25 + 0.5 / 10 = 0.3.
        const double total = carried + rate * (emitEnd - t0);
        const double whole = std::floor(total);
        pendingEmission_ = total - whole;
        // Event j (1, 2, ...) of this step happens at t0 + (j - carried) / rate.
        double first = 1;
        // Jumps over events whose particles would be dead already. Looping at rate 10 with
        // lifetimes of 5, a span from 0 to 20 has 200 events but starts at number 151.
        if (dead > t0) first = std::max(1.0, std::floor((dead - t0) * rate + carried) + 1);
        // More events than room: the latest ones, which live longest, are the ones kept.
        first = std::max(first, whole - room + 1);
        for (double j = first; j <= whole && static_cast<double>(events_.size()) < room; ++j)
            events_.emplace_back(t0 + (j - carried) / rate, 1);
    }
    const double cycle = duration_;
    double burstRoom = room;
    for (const ParticleBurst& b : bursts_) {
        if (b.count <= 0) continue;
        if (!looping) {
            // The span is half open, so a burst exactly at t1 waits for the next step and none
            // fires twice.
            if (b.time >= t0 && b.time < t1 && b.time < end) events_.emplace_back(b.time, b.count);
            continue;
        }
        // Picks the first cycle that can still matter: with a duration of 5, a burst at 1 and a
        // step from 3 to 7, m is 1 and the burst fires at 6.
        double m = std::max(0.0, std::ceil((std::max(t0, dead) - b.time) / cycle));
        // A few cycles may round to just before t0; a run so short that the cycle count stops
        // counting ends the walk rather than spinning.
        for (int skipped = 0; burstRoom > 0 && skipped < 4; ++m) {
            double at = m * cycle + b.time;
            if (!(at < t1) || m + 1 == m) break;
            if (at < t0) {
                ++skipped;
                continue;
            }
            events_.emplace_back(at, b.count);
            burstRoom -= b.count;
        }
    }
    if (events_.empty()) return;
    // Earlier events claim the room first. Stability keeps rate events ahead of bursts at equal
    // times, and bursts in their authored order.
    std::stable_sort(events_.begin(), events_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Vec3 origin = emitterOrigin();
    for (const auto& [at, count] : events_)
        for (int k = 0; k < count; ++k) {
            if (particleCount() >= maxParticles_) return;
            spawn(at, t1, origin);
        }
}

void ParticleSystem::spawn(double bornAt, double now, Vec3 origin) {
    Random& random = engine().random;
    // All draws are made before the age check, so a particle dropped there still uses up its
    // random numbers.
    float lifetime = random.range(minStartLifetime_, maxStartLifetime_);
    float speed = random.range(minStartSpeed, maxStartSpeed);
    float size = random.range(minStartSize_, maxStartSize_);
    float tint = random.value();
    Vec3 dir = random.onUnitSphere();
    auto age = static_cast<float>(std::max(0.0, now - bornAt));
    // Needed although emit skips dead events, because that test assumes the longest lifetime and
    // this particle may have drawn a shorter one.
    if (age >= lifetime) return;
    Particle p;
    p.velocity = dir * speed;
    p.position = origin + dir * shapeRadius_ + p.velocity * age + gravity * (0.5f * age * age);
    p.velocity = p.velocity + gravity * age;
    p.age = age;
    p.lifetime = lifetime;
    p.size = size;
    p.color = blend(minStartColor, maxStartColor, tint);
    particles_.push_back(p);
}

void ParticleSystem::fillVertexBuffer(ParticleVertexBuffer& out, Vec3 right, Vec3 up) const {
    const std::size_t n = particles_.size();
    out.vertices.resize(4 * n);
    // Indices depend only on the quad's number, so those already in the buffer are kept; quad 2
    // has 8, 9, 10, 8, 10, 11. The buffer's indices must therefore come from earlier fills only.
    const std::size_t had = out.indices.size() / 6;
    out.indices.resize(6 * n);
    for (std::size_t i = had; i < n; ++i) {
        auto v = static_cast<std::uint32_t>(4 * i);
        std::uint32_t* q = &out.indices[6 * i];
        q[0] = v, q[1] = v + 1, q[2] = v + 2, q[3] = v, q[4] = v + 2, q[5] = v + 3;
    }
    // Local particles are carried into the world by the object's transform.
    Vec3 origin{}, ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
    const bool local = simulationSpace == ParticleSimulationSpace::Local;
    if (local) {
        const SceneObject& o = sceneObject();
        Quat r = o.rotation();
        Vec3 s = o.localScale;
        origin = o.position();
        // Scaling and rotating the axes once reduces each particle to a weighted sum. This affects
        // positions only; the quads keep their own size.
        ax = r.rotate({s.x, 0, 0}), ay = r.rotate({0, s.y, 0}), az = r.rotate({0, 0, s.z});
    }
    const bool tinted = !colorOverLifetime.keys().empty();
    ParticleVertex* v = out.vertices.data();
    for (const Particle& p : particles_) {
        Vec3 at = local ? origin + ax * p.position.x + ay * p.position.y + az * p.position.z : p.position;
        Color c = p.color;
        if (tinted) {
            Color k = colorOverLifetime.evaluate(p.lifetime > 0 ? p.age / p.lifetime : 1.0f);
            c = {c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a};
        }
        float h = p.size * 0.5f;
        Vec3 r = right * h, u = up * h;
        v[0] = {at - r - u, {0, 0}, c};
        v[1] = {at + r - u, {1, 0}, c};
        v[2] = {at + r + u, {1, 1}, c};
        v[3] = {at - r + u, {0, 1}, c};
        v += 4;
    }
    ++out.revision;
}

const ParticleVertexBuffer& ParticleSystem::vertexBuffer() {
    fillVertexBuffer(buffer_);
    // The reference is to the system's own buffer, which the next call overwrites.
    return buffer_;
}

}  // namespace tw
