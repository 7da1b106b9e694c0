// Script binding of the effect components. Scripts never drive them; the binding declares what
// scene files and templates author and lets the scripts read the drawn state.
#include "effects/EffectsBinding.h"

#include "effects/CLihuaItemEffect.h"
#include "platform/script/ClassBinder.h"

namespace tw {

void bindEffectsClasses() {
    using E = CLihuaItemEffect;
    defineClass<E>("CLihuaItemEffect")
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
        .property("adapterValue", [](E& e) { return e.adapterValue; }, doc("Motion scale: whole multiples of 720 screen pixels."))
        .describe("One piece of a burst of coloured items: flies off, spins, drifts down and switches itself off.");
}

}  // namespace tw
