// Script binding of the effect components. Scripts drive only CFollowEffect (SetValid, isValid);
// for the others the binding declares what scene files and templates author and lets the scripts
// read the drawn state.
#include "effects/EffectsBinding.h"

#include "effects/CFlashStar.h"
#include "effects/CFollowEffect.h"
#include "effects/CLihuaItemEffect.h"
#include "effects/CPrefabLightmapData.h"
#include "effects/CRealTimeParticle.h"
#include "effects/CWireControl.h"
#include "effects/ReloadingShader.h"
#include "platform/graphics/RenderStoredValues.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

// A lightmap record in stored object files:
//     {"renderer": {"ref": "hull", "component": "MeshRenderer"}, "lightmapIndex": 0, "lightmapOffsetScale": [1, 1, 0, 0]}
template <>
struct StoredValue<RendererInfo> {
    // Quoted in the error for a value that is not an object. Its three keys are the ones decode
    // accepts, so a key added or renamed there has to change here as well.
    static std::string form() {
        return "{\"renderer\": {\"ref\": id, \"component\": \"MeshRenderer\"}, \"lightmapIndex\": n, \"lightmapOffsetScale\": [sx, sy, ox, oy]}";
    }
    // Keys may come in whatever order. Only the renderer is required; a key left out keeps the
    // default of RendererInfo. A record with a renderer and "lightmapIndex": 2 alone gets index 2,
    // scale 1, 1 and offset 0, 0, while one without an index stays at NoLightmap.
    static RendererInfo decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        // Checked before the loop because items() also walks arrays, giving their positions as
        // keys: [5] would otherwise be reported as having an unknown key 0 instead of showing the
        // expected form.
        if (!j.is_object()) throw StoredObjectError("expected a lightmap record " + form());
        RendererInfo info;
        for (const auto& [key, value] : j.items()) {
            if (key == "renderer") {
                info.renderer = StoredValue<Ref<Renderer>>::decode(value, ids);
                // Catches a renderer key whose value decodes to an empty reference; the test after
                // the loop catches a record that lacks the key altogether.
                if (!info.renderer) throw StoredObjectError("a lightmap record needs a renderer");
            } else if (key == "lightmapIndex") {
                // The range is not checked here, because the textures are stored in a different
                // field of the component. When textures are recorded, LoadLightmap logs an index
                // outside their list and gives the renderer NoLightmap.
                info.lightmapIndex = StoredValue<int>::decode(value, ids);
            } else if (key == "lightmapOffsetScale") {
                // The order is scale first, then offset: [0.5, 0.5, 0.25, 0] means half size on
                // both axes, shifted by a quarter along x.
                info.lightmapOffsetScale = StoredValue<Vec4>::decode(value, ids);
            } else {
                // Refusing unknown keys makes a misspelling visible. Keys are case-sensitive, so
                // "lightmapindex" raises here instead of leaving the index silently at its
                // default.
                throw StoredObjectError("a lightmap record has no key " + key);
            }
        }
        // Without this test a record with no renderer key would load quietly, and LoadLightmap
        // would later report its renderer as one that no longer exists.
        if (!info.renderer) throw StoredObjectError("a lightmap record needs a renderer");
        return info;
    }
};

// The quoted names are the ones scene files and scripts use, so renaming a C++ member must not
// change its string. State bound through a getter alone can be read but not set; its value is
// copied out at the moment of the call.
void bindEffectsClasses() {
    using E = CLihuaItemEffect;
    // The min and max ranges are read in OnEnable, so a changed range counts from the next
    // enabling; drag is read in every Update and acts at once. With a castSpeed of 10 and a drag
    // of 4 the launch has slowed to 6 after one second and ends after 2.5. Until Start has run,
    // img is empty and adapterValue is 0. A screen 1080 pixels wide gives an adapterValue of 1,
    // one of 1440 gives 2.
    defineClass<E>("CLihuaItemEffect").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("minDuration", &E::minDuration, authored, doc("Shortest lifetime, seconds."))
        .field("maxDuration", &E::maxDuration, authored, doc("Longest lifetime, seconds."))
        .field("leftDir", &E::leftDir, authored, doc("Lower corner of the box of raw launch directions."))
        .field("rightDir", &E::rightDir, authored, doc("Upper corner of the box of raw launch directions."))
        .field("minCastSpeed", &E::minCastSpeed, authored, doc("Slowest launch, units per second."))
        .field("maxCastSpeed", &E::maxCastSpeed, authored, doc("Fastest launch, units per second."))
        .field("minRotateSpeed", &E::minRotateSpeed, authored, doc("Slowest spin, degrees per frame."))
        .field("maxRotateSpeed", &E::maxRotateSpeed, authored, doc("Fastest spin, degrees per frame."))
        .field("minGravity", &E::minGravity, authored, doc("Slowest downward drift, units per second."))
        .field("maxGravity", &E::maxGravity, authored, doc("Fastest downward drift, units per second."))
        .field("minSpawnDistance", &E::minSpawnDistance, authored, doc("Least value of each coordinate of the start offset."))
        .field("maxSpawnDistance", &E::maxSpawnDistance, authored, doc("Greatest value of each coordinate of the start offset."))
        .field("drag", &E::drag, authored, doc("Launch speed lost per second."))
        .property("dir", [](E& e) { return e.dir; }, doc("The launch direction, unit length or zero."))
        .property("castSpeed", [](E& e) { return e.castSpeed; }, doc("The current launch speed."))
        .property("duration", [](E& e) { return e.duration; }, doc("The remaining lifetime, seconds."))
        .property("rotateSpeed", [](E& e) { return e.rotateSpeed; }, doc("The spin, degrees per frame."))
        .property("rotateDir", [](E& e) { return e.rotateDir; }, doc("The spin axis, unit length or zero."))
        .property("gravity", [](E& e) { return e.gravity; }, doc("The downward drift speed."))
        .property("initPos", [](E& e) { return e.initPos; }, doc("The start offset (local position)."))
        .property("img", [](E& e) { return e.img.get(); }, doc("The object's image, tinted at the first enabling."))
        .property("adapterValue", [](E& e) { return e.adapterValue; }, doc("Motion scale: whole multiples of 720 screen pixels, at least 1."))
        .describe("One piece of a burst of coloured items: flies off, spins, drifts down and switches itself off.");

    using S = CFlashStar;
    // The ten authored numbers form five ranges, but each end is bound by itself, so nothing here
    // checks that a minimum lies below its maximum. The drawn values have getters only: reading
    // them cannot disturb a star that is already running.
    defineClass<S>("CFlashStar").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("minDelayTime", &S::minDelayTime, authored, doc("Shortest delay before the star shows, seconds."))
        .field("maxDelayTime", &S::maxDelayTime, authored, doc("Longest delay before the star shows, seconds."))
        .field("minDuration", &S::minDuration, authored, doc("Shortest visible lifetime, seconds."))
        .field("maxDuration", &S::maxDuration, authored, doc("Longest visible lifetime, seconds."))
        .field("minScaleSpeed", &S::minScaleSpeed, authored, doc("Least growth of the scale per second (negative shrinks)."))
        .field("maxScaleSpeed", &S::maxScaleSpeed, authored, doc("Greatest growth of the scale per second."))
        .field("minInitScale", &S::minInitScale, authored, doc("Smallest scale at which the star shows."))
        .field("maxInitScale", &S::maxInitScale, authored, doc("Largest scale at which the star shows."))
        .field("minRotateSpeed", &S::minRotateSpeed, authored, doc("Slowest turning, degrees per second."))
        .field("maxRotateSpeed", &S::maxRotateSpeed, authored, doc("Fastest turning, degrees per second."))
        .property("scaleSpeed", [](S& s) { return s.scaleSpeed; }, doc("The drawn growth per second."))
        .property("duration", [](S& s) { return s.duration; }, doc("The remaining lifetime, seconds."))
        .property("delayTime", [](S& s) { return s.delayTime; }, doc("The remaining delay, seconds."))
        .property("initScale", [](S& s) { return s.initScale; }, doc("The drawn scale at which the star shows."))
        .property("rotateSpeed", [](S& s) { return s.rotateSpeed; }, doc("The drawn turning speed, degrees per second."))
        .property("img", [](S& s) { return s.img.get(); }, doc("The object's image, tinted white at a random opacity."))
        .describe("A twinkling star: waits, pops up at a random size and angle, turns and grows, then switches itself off.");

    using F = CFollowEffect;
    // isValid is bound as the bare member, so writing it runs none of the class's code. A script
    // that wants a fresh run has to call SetValid with true; setting the flag alone carries on
    // with the timer and speeds as they are.
    defineClass<F>("CFollowEffect").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .method("SetValid", &F::SetValid, doc("Runs or stops the effect; true also starts a new run.", {"state"}))
        .field("isValid", &F::isValid, doc("Whether the effect runs; writing it resets nothing."))
        .property("timer", [](F& f) { return f.timer; }, doc("Seconds since the last start."))
        .property("followSpeed", [](F& f) { return f.followSpeed; }, doc("The downward speed; it grows over every run."))
        .property("rotateDir", [](F& f) { return f.rotateDir; }, doc("Tumbling speed per axis, degrees per second."))
        .property("zSpeed", [](F& f) { return f.zSpeed; }, doc("The sideways speed towards negative x."))
        .describe("Once started, tumbles, drifts sideways and falls ever faster; switches itself off after two seconds.");

    using R = CRealTimeParticle;
    // deltaTime shows the raw clock difference; only the step handed to the particle system is
    // kept from going below zero. If the last paused frame was at 4 seconds and the next one comes
    // at 10, deltaTime reads 6. Both numbers stay 0 while the object has no particle system,
    // because Update then returns before touching them.
    defineClass<R>("CRealTimeParticle").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("particle", [](R& r) { return r.particle.get(); }, doc("The object's particle system."))
        .property("deltaTime", [](R& r) { return r.deltaTime; }, doc("The last real-time step, seconds."))
        .property("timeAtLastFrame", [](R& r) { return r.timeAtLastFrame; }, doc("The real time of the last paused frame."))
        .describe("Steps its object's particle system by real time while the game's time scale is 0.");

    // There is nothing to author or read: the class has no data of its own and acts only through
    // its OnTriggerStay override.
    defineClass<CWireControl>("CWireControl").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .describe("Switches its object off when another collider stays inside its trigger.");

    // The stored-lighting and shader-reloading components serve scene content only: not exported.
    defineClass<RendererInfo>("RendererInfo", false)
        .property("renderer", [](RendererInfo& i) { return i.renderer.get(); })
        .field("lightmapIndex", &RendererInfo::lightmapIndex)
        .field("lightmapOffsetScale", &RendererInfo::lightmapOffsetScale)
        .describe("One lightmapped renderer: its lightmap index and scale-offset.");
    using L = CPrefabLightmapData;
    // The two lists must be edited together, since a record's lightmapIndex is a position in
    // lightmapTexs. If the first of two textures is removed and the records are left alone, index
    // 0 shows the former second texture and index 1 falls outside the list. LoadLightmap is bound
    // too, so changed records can be applied without creating the object again.
    defineClass<L>("CPrefabLightmapData", false)
        .base<SceneComponent>()
        .component()
        .field("lightmapTexs", &L::lightmapTexs, authored, doc("The recorded lightmap colour textures, by index."))
        .field("mRendererInfoList", &L::mRendererInfoList, authored, doc("The recorded renderers."))
        .method("SaveLightmap", &L::SaveLightmap, doc("Records the lightmapped mesh renderers and the scene's lightmaps."))
        .method("LoadLightmap", &L::LoadLightmap, doc("Applies the records (done when the component is created)."))
        .describe("A template's baked lighting, recorded at authoring time and applied when an object is made from it.");
    // Registered for its name only, so that scene content can go on naming the type; there is no
    // field to fill.
    defineClass<ReloadingShader>("ReloadingShader", false)
        .base<SceneComponent>()
        .component()
        .describe("Named by scene content; no behaviour.");
    // ps goes through a getter and setter pair because the member is a weak Ref while the binding
    // passes plain pointers. The setter wraps the pointer anew, so the component refers to the
    // particle system without owning it.
    defineClass<CUIReloadingShader>("CUIReloadingShader", false)
        .base<SceneComponent>()
        .component()
        .property("ps", [](CUIReloadingShader& c) { return c.ps.get(); },
                  [](CUIReloadingShader& c, ParticleSystem* p) { c.ps = Ref<ParticleSystem>(p); }, authored,
                  doc("A particle system of the scene content."))
        .describe("Named by scene content; keeps a particle system reference; no behaviour.");
}

}  // namespace tw
