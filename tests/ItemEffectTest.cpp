// The item burst piece: its draws at each enabling, its flight, spin and drift frame by frame, the
// motion scale by screen width, switching itself off, and authoring from a scene file.
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/CLihuaItemEffect.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/uikit/Graphic.h"
#include "app/ExposedClasses.h"

namespace tw {
namespace {

// Switches a piece on, steps the engine by this fixed time and compares the result with a motion
// worked out from the values the piece drew. In a frame the piece moves by its direction times
// speed, less a constant fall, and turns by a fixed rotation; drag lowers the speed afterwards.
// Enabling draws new values and sets the start offset, while the first engine step brings in the
// tint and the screen scale. That is why the tests often step by 0 before they measure.
constexpr float Dt = 0.1f;

// Distinct ranges so that each drawn value can be told from the others.
void author(CLihuaItemEffect& e) {
    e.minDuration = 0.45f, e.maxDuration = 0.45f;
    e.minCastSpeed = 10, e.maxCastSpeed = 20;
    e.minRotateSpeed = 2, e.maxRotateSpeed = 4;
    e.minGravity = 3, e.maxGravity = 3;
    e.minSpawnDistance = -5, e.maxSpawnDistance = 5;
    e.drag = 10;
}

class ItemEffect : public ::testing::Test {
protected:
    // A piece under a parent at (100, 0, 0), made inactive, authored, then switched on.
    CLihuaItemEffect& piece(int screenWidth, void (*tweak)(CLihuaItemEffect&) = nullptr) {
        registerExposedClasses();
        engine.screen.width = screenWidth;
        // A fixed seed makes every run draw the same values.
        engine.random.setSeed(11);
        parent = &engine.createObject("burst");
        parent->localPosition = {100, 0, 0};
        object = &engine.createObject("item", parent);
        // Enabling is what draws the values, so the object has to be inactive while the component
        // is added and authored. Otherwise the draws would use the ranges from before author ran.
        object->setActive(false);
        object->addComponent<Image>();
        auto& e = object->addComponent<CLihuaItemEffect>();
        author(e);
        // Runs after author and before enabling, so a test can replace single ranges and still
        // have them drawn from.
        if (tweak) tweak(e);
        object->setActive(true);
        return e;
    }
    Engine engine;
    SceneObject* parent = nullptr;
    SceneObject* object = nullptr;
};

void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(ItemEffect, EnablingDrawsEveryValueInsideItsRange) {
    auto& e = piece(1280);
    EXPECT_NEAR(e.dir.magnitude(), 1, 1e-5);
    EXPECT_GE(e.castSpeed, 10);
    EXPECT_LE(e.castSpeed, 20);
    EXPECT_FLOAT_EQ(e.duration, 0.45f);
    EXPECT_GE(e.rotateSpeed, 2);
    EXPECT_LE(e.rotateSpeed, 4);
    EXPECT_NEAR(e.rotateDir.magnitude(), 1, 1e-5);
    EXPECT_FLOAT_EQ(e.gravity, 3);
    // The spawn distance is drawn for each axis separately, so each axis has to be checked on its
    // own.
    for (float c : {e.initPos.x, e.initPos.y, e.initPos.z}) {
        EXPECT_GE(c, -5);
        EXPECT_LE(c, 5);
    }
    // The offset is applied on enabling, before any frame, and is relative to the parent.
    expectNear(object->localPosition, e.initPos);
    // The tint and the motion scale come with the first frame.
    engine.step(0);
    ASSERT_TRUE(e.img);
    EXPECT_EQ(e.img.get(), object->getComponent<Image>());
    // The colour depends on the draw, so the test asks only that it is one of the piece's own
    // colours.
    EXPECT_NE(std::find(e.cols.begin(), e.cols.end(), e.img->color), e.cols.end());
}

TEST_F(ItemEffect, FliesSlowsDriftsSpinsAndSwitchesItselfOff) {
    auto& e = piece(1280);
    engine.step(0);  // starts the piece without moving it
    Vec3 at = object->position();
    float speed = e.castSpeed;
    // The turn is a fixed rotation per frame and is not multiplied by the frame time.
    Quat turn = Quat::fromEuler(e.rotateDir * e.rotateSpeed);
    Quat rotation = object->localRotation;
    int frames = 0;
    // The cap makes a piece that does not switch off fail the frame count below instead of looping
    // forever.
    while (object->activeSelf() && frames < 20) {
        engine.step(Dt);
        ++frames;
        // The fall is a steady 3 * 0.1 = 0.3 units per frame and does not build up as real gravity
        // would.
        Vec3 step = e.dir * (speed * Dt) - Vec3{0, 1, 0} * (3 * Dt);
        at = at + step;
        expectNear(object->position(), at);
        rotation = rotation * turn;
        Quat now = object->localRotation;
        EXPECT_NEAR(now.x, rotation.x, 1e-4);
        EXPECT_NEAR(now.w, rotation.w, 1e-4);
        // Drag comes after the move, so the first frame flies at the full drawn speed and each
        // later one is 10 * 0.1 = 1 slower, down to zero.
        speed = std::max(speed - 10 * Dt, 0.0f);
        EXPECT_NEAR(e.castSpeed, speed, 1e-4);
    }
    // Four frames make 0.4 s, still short of 0.45; the fifth passes it.
    EXPECT_EQ(frames, 5) << "0.45 s of lifetime: the fifth frame still moves, then the piece is off";
    EXPECT_FALSE(object->activeSelf());
}

TEST_F(ItemEffect, MotionScalesByWholeMultiplesOf720PixelsAndAtLeastOne) {
    struct Case {
        int width;
        float adapter;
    };
    // The scale is the whole part of width / 720, raised to at least 1: 1439 gives 1, 1440 gives
    // 2, and 480 would give 0 but counts as 1.
    for (const Case& c : {Case{480, 1}, Case{719, 1}, Case{720, 1}, Case{1080, 1}, Case{1439, 1}, Case{1440, 2}, Case{2160, 3}}) {
        SCOPED_TRACE(c.width);
        auto& e = piece(c.width, [](CLihuaItemEffect& p) { p.drag = 0; });
        engine.step(0);
        EXPECT_EQ(e.adapterValue, c.adapter);
        Vec3 before = object->position();
        Quat rotationBefore = object->localRotation;
        engine.step(Dt);
        // The scale applies to the flight and the fall alike.
        expectNear(object->position(), before + (e.dir * (e.castSpeed * Dt) - Vec3{0, 1, 0} * (3 * Dt)) * c.adapter);
        EXPECT_NE(object->localRotation.get().w, rotationBefore.w);
        EXPECT_NE(object->position(), before) << "a narrow screen flies at the 720-pixel scale";
        // Removes this piece before the next width builds another; e and object must not be used
        // after this.
        engine.destroyImmediate(*parent);
    }
}

TEST_F(ItemEffect, EdgeRanges) {
    // A non-positive lifetime: the piece stays at its start offset and never switches off.
    auto& still = piece(1280, [](CLihuaItemEffect& p) { p.minDuration = p.maxDuration = 0; });
    for (int i = 0; i < 5; ++i) engine.step(Dt);
    expectNear(object->localPosition, still.initPos);
    EXPECT_TRUE(object->activeSelf());
    engine.destroyImmediate(*parent);

    // Zero direction box: only the drift.
    auto& drift = piece(1280, [](CLihuaItemEffect& p) { p.leftDir = p.rightDir = Vec3{}; });
    // A direction of zero length stays zero and is not turned into invalid numbers by normalising.
    EXPECT_EQ(drift.dir, Vec3{});
    engine.step(0);
    Vec3 before = object->position();
    engine.step(Dt);
    expectNear(object->position(), before - Vec3{0, 3 * Dt, 0});
    engine.destroyImmediate(*parent);

    // drag 0 keeps the launch speed; a large drag stops it after the first frame.
    auto& keep = piece(1280, [](CLihuaItemEffect& p) { p.drag = 0; });
    float speed = keep.castSpeed;
    for (int i = 0; i < 4; ++i) engine.step(Dt);
    EXPECT_EQ(keep.castSpeed, speed);
    engine.destroyImmediate(*parent);
    auto& stop = piece(1280, [](CLihuaItemEffect& p) { p.drag = 1e6f; });
    // The drag takes off 1e6 * 0.1 = 100000 in one frame, far more than any drawn speed, and the
    // speed stops at 0 instead of turning negative.
    engine.step(0);
    engine.step(Dt);
    EXPECT_EQ(stop.castSpeed, 0);
    before = object->position();
    engine.step(Dt);
    expectNear(object->position(), before - Vec3{0, 3 * Dt, 0});
}

TEST_F(ItemEffect, SwitchingOnAgainRestartsFromANewOffsetAndKeepsTheTint) {
    auto& e = piece(1280);
    engine.step(0);
    engine.step(Dt);
    Vec3 first = e.initPos;
    Color tint = e.img->color;
    object->setActive(false);
    object->setActive(true);
    // The random sequence goes on from where the first draw left it, so the second offset differs
    // even with a fixed seed.
    EXPECT_NE(e.initPos, first);
    expectNear(object->localPosition, e.initPos);
    EXPECT_FLOAT_EQ(e.duration, 0.45f);
    engine.step(Dt);
    // The step after switching on again would show a tint drawn anew, so the colour is compared
    // after it.
    EXPECT_EQ(e.img->color, tint);
}

TEST_F(ItemEffect, APieceWithoutAnImageStillFlies) {
    registerExposedClasses();
    auto& o = engine.createObject("bare");
    auto& e = o.addComponent<CLihuaItemEffect>();
    author(e);
    // This component was added to an active object, so switching it off and on makes it draw again
    // from the authored ranges.
    o.setActive(false);
    o.setActive(true);
    engine.step(0);
    EXPECT_FALSE(e.img);
    Vec3 before = o.position();
    engine.step(Dt);
    EXPECT_NE(o.position(), before);
}

TEST_F(ItemEffect, AuthoredFromASceneFile) {
    registerExposedClasses();
    auto stored = ObjectTemplate::fromJson(R"({"objects": [{"name": "burst", "children": [{"name": "item",
        "components": [{"type": "Image"}, {"type": "CLihuaItemEffect", "fields": {"minDuration": 1, "maxDuration": 1,
        "leftDir": [0, 1, 0], "rightDir": [0, 1, 0], "minCastSpeed": 5, "maxCastSpeed": 5, "minGravity": 0, "maxGravity": 0,
        "minSpawnDistance": 2, "maxSpawnDistance": 2, "drag": 0}}]}]}]})",
                                           "burst.json");
    SceneObject* burst = stored->instantiate(engine, nullptr).at(0);
    SceneObject* item = burst->findChild("item");
    auto* e = item->getComponent<CLihuaItemEffect>();
    ASSERT_NE(e, nullptr);
    // Minimum and maximum are equal in the file, which leaves nothing to chance: the offset is 2
    // on each axis.
    expectNear(item->localPosition, {2, 2, 2});
    engine.step(0);
    engine.step(Dt);
    // The direction is straight up, with no fall and no drag, so one frame adds 5 * 0.1 = 0.5 to
    // y.
    expectNear(item->localPosition, {2, 2 + 5 * Dt, 2});
    // A direction with two numbers instead of three is refused. The check spans both loading and
    // instantiating, so either may throw.
    EXPECT_THROW(ObjectTemplate::fromJson(R"({"objects": [{"name": "x", "components": [{"type": "CLihuaItemEffect",
        "fields": {"leftDir": [1, 2]}}]}]})", "bad.json")->instantiate(engine, nullptr), StoredObjectError);
}

}  // namespace
}  // namespace tw
