// The scene's physics through Bullet: raycasts against boxes, spheres and textured meshes, layer
// masks and the layer collision matrix, triggers and their hook order, and the script-facing raycast.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/Mesh.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/binding/ScriptState.h"
#include "app/ExposedClasses.h"
#include "util/CGameUtils.h"

namespace tw {
namespace {

// Each axis is compared on its own, so eps bounds the error per component, not the distance
// between the points. EXPECT lets the remaining axes report too after one fails.
void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void expectNear(Vec2 a, Vec2 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

// The engine owns the object and the returned reference only borrows it. A caller that changes the
// transform afterwards calls syncTransforms before it casts a ray, as the rotated box test does.
SceneObject& boxAt(Engine& e, const char* name, Vec3 position, Vec3 size, int layer = 0) {
    SceneObject& o = e.createObject(name);
    o.localPosition = position;
    auto& box = o.addComponent<BoxCollider>();
    box.setSize(size);
    // A layer of 32 makes this helper throw std::out_of_range, which the bad-input test relies on.
    // The object already exists in the engine by then.
    box.setLayer(layer);
    return o;
}

// A 2 x 2 quad in its object's z = 0 plane: triangle 0 is (0,0) (2,0) (2,2), triangle 1 (0,0) (2,2) (0,2).
Mesh quad() {
    Mesh m;
    m.positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each value is 0.25 + 0.5 * uv, so the two channels differ at every vertex and a swap between
    // them shows in the mesh raycast test.
    m.uv2 = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
    // Index order matters: barycentric weights are reported in the order of a triangle's three
    // indices, so the second weight belongs to vertex 1 in triangle 0 but to vertex 2 in triangle
    // 1.
    m.triangles = {0, 1, 2, 0, 2, 3};
    return m;
}

TEST(PhysicsRaycast, HitsABoxAtItsNearFace) {
    Engine e;
    SceneObject& box = boxAt(e, "box", {0, 0, 0}, {2, 2, 2});
    // The direction has length 2 on purpose. The near face is at z = -1, four units from the
    // start, and the expected distance is 4 rather than 2, so distances are in world units
    // whatever the direction's length.
    auto hit = e.service<PhysicsWorld>().raycast({{0.5f, 0.25f, -5}, {0, 0, 2}}, 100, ~0u);
    ASSERT_TRUE(hit);
    expectNear(hit->point, {0.5f, 0.25f, -1});
    expectNear(hit->normal, {0, 0, -1});
    EXPECT_NEAR(hit->distance, 4, 1e-4);
    // A box has no triangles to name, so the index is -1.
    EXPECT_EQ(hit->triangleIndex, -1);
    EXPECT_EQ(hit->transform.get(), &box);
    EXPECT_EQ(hit->collider.get(), box.getComponent<Collider>());
    EXPECT_FALSE(hit->rigidbody);
    // Out of reach, and the mask without the box's layer: no hit.
    EXPECT_FALSE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, 3.9f, ~0u));
    EXPECT_FALSE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, 100, 0));
    // ~1u has every bit set except bit 0, the layer boxAt gives by default, so this mask excludes
    // just this box's layer.
    EXPECT_FALSE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, 100, ~1u));
}

TEST(PhysicsRaycast, HitsTheNearestOfSeveralAndFollowsRotationAndScale) {
    Engine e;
    // The far box is created first, so returning the first collider made instead of the nearest
    // would fail.
    boxAt(e, "far", {0, 0, 10}, {2, 2, 2});
    SceneObject& nearBox = boxAt(e, "near", {0, 0, 4}, {1, 1, 1});
    nearBox.localScale = {2, 2, 2};
    nearBox.localRotation = Quat::fromEuler({0, 45, 0});
    // Scale and rotation were written after boxAt had added the collider. This brings the physics
    // up to date with them before the ray is cast.
    e.service<PhysicsWorld>().syncTransforms();
    auto hit = e.service<PhysicsWorld>().raycast({{-0.5f, 0, -5}, {0, 0, 1}}, 100, ~0u);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->transform.get(), &nearBox);
    // A 2 x 2 box turned 45 degrees about y shows its edge at sqrt(2) in front of its centre; half
    // a unit to the side its face is half a unit further.
    EXPECT_NEAR(hit->point.z, 4 - std::sqrt(2.0f) + 0.5f, 1e-3);
    // At x = -0.5 the ray meets the face on the -x side of the leading edge, at about z = 3.086,
    // so the normal leans equally to -x and -z. The sine and cosine of the rotation call for the
    // looser tolerance.
    expectNear(hit->normal, {-std::sqrt(0.5f), 0, -std::sqrt(0.5f)}, 1e-3f);
}

TEST(PhysicsRaycast, HitsASphere) {
    Engine e;
    SceneObject& o = e.createObject("ball");
    o.localPosition = {3, 0, 0};
    o.addComponent<SphereCollider>().setRadius(1);
    // The ball spans y = -1 to 1, so a ray straight down from y = 5 touches its top after 4 units.
    // The offset of 3 in x shows that the object's position is applied.
    auto hit = e.service<PhysicsWorld>().raycast({{3, 5, 0}, {0, -1, 0}}, 10, ~0u);
    ASSERT_TRUE(hit);
    expectNear(hit->point, {3, 1, 0});
    expectNear(hit->normal, {0, 1, 0});
    EXPECT_NEAR(hit->distance, 4, 1e-4);
}

TEST(PhysicsRaycast, ReportsTheTriangleBarycentricAndTextureCoordinatesOfAMesh) {
    Engine e;
    SceneObject& o = e.createObject("quad");
    o.localPosition = {10, 0, 0};
    // The mesh goes in before the collider is added: a MeshCollider added beside a filter without
    // triangles logs an error and stays out of the physics.
    o.addComponent<MeshFilter>().setMesh(quad());
    o.addComponent<MeshCollider>();
    struct Case {
        Vec2 at;
        int triangle;
        Vec3 bary;
        Vec2 uv, uv2;
    };
    // Traced for the first case: (1.5, 0.5) = 0.25 * (0,0) + 0.5 * (2,0) + 0.25 * (2,2), which
    // gives the weights. The same weights on the corners' uv give 0.5 * (1,0) + 0.25 * (1,1) =
    // (0.75, 0.25), and uv2 follows as 0.25 + 0.5 * uv = (0.625, 0.375).
    const Case cases[] = {
        {{1.5f, 0.5f}, 0, {0.25f, 0.5f, 0.25f}, {0.75f, 0.25f}, {0.625f, 0.375f}},
        {{0.5f, 1.5f}, 1, {0.25f, 0.25f, 0.5f}, {0.25f, 0.75f}, {0.375f, 0.625f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangle);
        // The cases are in the quad's local space, so the object's x of 10 is added to the ray and
        // again to the expected point.
        auto hit = e.service<PhysicsWorld>().raycast({{10 + c.at.x, c.at.y, -3}, {0, 0, 1}}, 10, ~0u);
        ASSERT_TRUE(hit);
        expectNear(hit->point, {10 + c.at.x, c.at.y, 0});
        expectNear(hit->normal, {0, 0, -1});
        EXPECT_NEAR(hit->distance, 3, 1e-4);
        EXPECT_EQ(hit->triangleIndex, c.triangle);
        expectNear(hit->barycentricCoordinate, c.bary);
        expectNear(hit->textureCoord, c.uv);
        expectNear(hit->textureCoord2, c.uv2);
        expectNear(hit->lightmapCoord, c.uv2);
    }
    // From behind, the same face is hit with the normal towards the ray.
    auto back = e.service<PhysicsWorld>().raycast({{11.5f, 0.5f, 3}, {0, 0, -1}}, 10, ~0u);
    ASSERT_TRUE(back);
    // The mesh's own vertex normals point to -z, so this result cannot be those normals passed
    // through unchanged.
    expectNear(back->normal, {0, 0, 1});
}

TEST(PhysicsRaycast, BadInputIsAClearErrorOrAMiss) {
    Engine e;
    boxAt(e, "box", {0, 0, 0}, {2, 2, 2});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is refused by exception in the origin, the direction and the length alike. A zero
    // direction and a negative length are plain misses, and an infinite length is a valid
    // unlimited ray.
    EXPECT_THROW(e.service<PhysicsWorld>().raycast({{nan, 0, -5}, {0, 0, 1}}, 10, ~0u), std::invalid_argument);
    EXPECT_THROW(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, nan, 1}}, 10, ~0u), std::invalid_argument);
    EXPECT_THROW(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, nan, ~0u), std::invalid_argument);
    EXPECT_FALSE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 0}}, 10, ~0u));
    EXPECT_FALSE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, -1, ~0u));
    EXPECT_TRUE(e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, std::numeric_limits<float>::infinity(), ~0u));

    // A mesh collider without triangles stays out of the physics, with an error in the log.
    std::vector<std::string> errors;
    // Only errors are kept, so other log lines cannot upset the count below. The vector is
    // declared before the capture and therefore outlives the lambda that refers to it.
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    SceneObject& empty = e.createObject("empty");
    // This lies on the ray's path, between its start at z = -5 and the box's face at z = -1, so
    // the later hit on the box shows that the empty collider does not get in the way.
    empty.localPosition = {0, 0, -3};
    empty.addComponent<MeshFilter>();
    empty.addComponent<MeshCollider>();
    // This has to be an ASSERT, since the next line reads the first element.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "MeshCollider on empty: the mesh has no triangles; the collider stays out of the physics");
    auto hit = e.service<PhysicsWorld>().raycast({{0, 0, -5}, {0, 0, 1}}, 10, ~0u);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->transform->name(), "box");

    Mesh bad = quad();
    // The quad has vertices 0 to 3, so index 9 points past the end. setMesh refuses the mesh
    // itself, before any raycast could read that vertex.
    bad.triangles = {0, 1, 9};
    EXPECT_THROW(empty.getComponent<MeshFilter>()->setMesh(bad), std::invalid_argument);
    EXPECT_THROW(boxAt(e, "layer", {}, {1, 1, 1}, 32), std::out_of_range);
    EXPECT_THROW(e.service<PhysicsWorld>().setLayerCollision(0, 40, true), std::out_of_range);
}

// Records trigger hooks as "object:hook:other".
class TriggerLog : public SceneComponent {
public:
    // Not owned, and null until set. note() dereferences it unchecked, so it must be set before
    // the first step that can fire a hook. Both objects write to one vector, which is what makes
    // their relative order visible.
    std::vector<std::string>* log = nullptr;
    void OnTriggerEnter(Collider& other) override { note("enter", other); }
    void OnTriggerStay(Collider& other) override { note("stay", other); }
    void OnTriggerExit(Collider& other) override { note("exit", other); }

private:
    void note(const char* hook, Collider& other) {
        log->push_back(sceneObject().name() + ":" + hook + ":" + other.sceneObject().name());
    }
};

// The loggers keep the address of this struct's log, so an instance has to stay where it was
// constructed.
struct TriggerScene {
    Engine e;
    std::vector<std::string> log;
    SceneObject* mover = nullptr;
    explicit TriggerScene(bool ignoreLayers) {
        SceneObject& zone = e.createObject("zone");
        auto& box = zone.addComponent<BoxCollider>();
        box.setSize({2, 2, 2});
        box.setIsTrigger(true);
        box.setLayer(4);
        zone.addComponent<TriggerLog>().log = &log;
        mover = &e.createObject("mover");
        mover->localPosition = {-3, 0, 0};
        mover->addComponent<SphereCollider>().setRadius(0.5f);
        mover->getComponent<SphereCollider>()->setLayer(1);
        // Kinematic, so sweep() alone decides where the sphere is; gravity would otherwise pull it
        // off its path.
        mover->addComponent<Rigidbody>().setIsKinematic(true);
        mover->addComponent<TriggerLog>().log = &log;
        // The last argument means ignore: true switches the pair off.
        if (ignoreLayers) e.service<PhysicsWorld>().setLayerCollision(1, 4, true);
    }
    // Moves the sphere through the zone in steps of 0.4, one fixed step each: x = -3 .. 1.8.
    void sweep() {
        for (int i = 0; i <= 12; ++i) {
            mover->localPosition = {-3 + 0.4f * static_cast<float>(i), 0, 0};
            // Advancing by exactly one fixed step per position ties the number of stay hooks to
            // the number of positions. The positions either side of the border, -1.8 and -1.4,
            // keep clear of the touching distance of 1.5, so rounding cannot shift the entry.
            e.step(e.time.fixedDeltaTime);
        }
    }
};

TEST(PhysicsTriggers, EnterStayExitInOrderOnBothObjects) {
    TriggerScene s(false);
    s.sweep();
    // The sphere overlaps the zone for |x| < 1.5: at x = -1.4, -1.0, ... 1.4, eight steps.
    std::vector<std::string> expected = {"zone:enter:mover", "mover:enter:zone"};
    // The first of the eight overlapping steps reports enter and no stay, which leaves seven. The
    // exit comes with the last position, x = 1.8. In every step the zone's hook runs before the
    // mover's.
    for (int i = 0; i < 7; ++i) {
        expected.push_back("zone:stay:mover");
        expected.push_back("mover:stay:zone");
    }
    expected.push_back("zone:exit:mover");
    expected.push_back("mover:exit:zone");
    EXPECT_EQ(s.log, expected);
}

TEST(PhysicsTriggers, TheLayerMatrixBlocksATrigger) {
    TriggerScene s(true);
    s.sweep();
    EXPECT_TRUE(s.log.empty());
}

TEST(PhysicsBodies, TheLayerMatrixBlocksAContact) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        // A fresh engine for each pass keeps the fallen ball and the changed matrix of one pass
        // out of the other.
        Engine e;
        // Centred at y = -0.5 with height 1, the floor has its top at y = 0, so a ball of radius
        // 0.5 comes to rest with its centre at 0.5.
        boxAt(e, "floor", {0, -0.5f, 0}, {10, 1, 10}, 2);
        SceneObject& ball = e.createObject("ball");
        ball.localPosition = {0, 2, 0};
        ball.addComponent<SphereCollider>().setRadius(0.5f);
        ball.getComponent<SphereCollider>()->setLayer(1);
        ball.addComponent<Rigidbody>();
        CGameUtils::SetLayerCollision(1, 2, ignore);
        for (int i = 0; i < 100; ++i) e.step(e.time.fixedDeltaTime);
        if (ignore)
            EXPECT_LT(ball.localPosition.get().y, -5);
        else
            EXPECT_NEAR(ball.localPosition.get().y, 0.5f, 0.05f);
    }
}

TEST(PhysicsBodies, ASceneFileAuthorsCollidersAndBodies) {
    // The scene names its components by type, so the classes are registered before it is loaded.
    // The script fixture registers them again, so repeated calls in one process have to work.
    registerExposedClasses();
    Engine e;
    auto scene = ObjectTemplate::fromJson(R"({"objects": [
        {"name": "wall", "position": [0, 0, 5], "components": [{"type": "BoxCollider", "fields": {"size": [4, 4, 1], "layer": 3}}]},
        {"name": "pill", "position": [0, 0, 2], "components": [
            {"type": "CapsuleCollider", "fields": {"radius": 0.5, "height": 2, "direction": 2, "isTrigger": true}},
            {"type": "Rigidbody", "fields": {"isKinematic": true}}]}]})", "scene");
    e.loadScene(scene);
    CRayCastHit none;
    // The pill lies nearer on the same line, but it is not on layer 3, so the ray passes through
    // it to the wall.
    CRayCastHit hit = CGameUtils::Raycast({{0, 0, -5}, {0, 0, 1}}, none, 100, CGameUtils::MergeLayer({3}));
    ASSERT_TRUE(hit.isHit);
    EXPECT_EQ(hit.transform->name(), "wall");
    // With every layer allowed the pill wins although it is a trigger: raycasts report triggers
    // too.
    hit = CGameUtils::Raycast({{0, 0, -5}, {0, 0, 1}}, none, 100, ~0);
    ASSERT_TRUE(hit.isHit);
    EXPECT_EQ(hit.transform->name(), "pill");
    EXPECT_NEAR(hit.distance, 6, 1e-4);  // the capsule's end cap along z starts at z = 1
    EXPECT_TRUE(hit.rigidbody);
}

class ScriptRaycast : public ::testing::Test {
protected:
    void SetUp() override {
        registerExposedClasses();
        state.exportTypes();
    }
    // Takes a Lua expression and returns its tostring form, so nil and booleans can be compared as
    // text. The result passes through the global __r, and the string is copied before the pop
    // because Lua guarantees the pointer only while the value is on the stack.
    std::string eval(const std::string& expr) {
        state.doString("__r = tostring(" + expr + ")", "=eval");
        state.pushGlobal("__r");
        std::string out = lua_tostring(state.L(), -1);
        lua_pop(state.L(), 1);
        return out;
    }
    Engine engine;
    ScriptState state;
};

TEST_F(ScriptRaycast, AMissLeavesEveryOtherFieldAsPassedAndTheCallersRecordUnchanged) {
    // The three records are globals because each eval() call runs a chunk of its own, which could
    // not see locals of this one.
    state.doString(R"(
        local box = SceneObject.Create("box")
        box:AddComponent("BoxCollider").size = Vector3.New(2, 2, 2)
        hit = CGameUtils.Raycast(Ray.New(Vector3.New(0, 0, -5), Vector3.New(0, 0, 1)), CRayCastHit.New(), 100, CGameUtils.MergeLayer({0}))
        -- A miss with the stale record of that hit: only isHit changes.
        miss = CGameUtils.Raycast(Ray.New(Vector3.New(0, 50, -5), Vector3.New(0, 0, 1)), hit, 100, -1)
        masked = CGameUtils.Raycast(Ray.New(Vector3.New(0, 0, -5), Vector3.New(0, 0, 1)), hit, 100, 0)
    )");
    EXPECT_EQ(eval("hit.isHit"), "true");
    EXPECT_EQ(eval("hit.distance"), "4");
    EXPECT_EQ(eval("math.abs(hit.point.z + 1) < 1e-4"), "true");
    EXPECT_EQ(eval("hit.normal.z"), "-1");
    EXPECT_EQ(eval("hit.transform.name"), "box");
    EXPECT_EQ(eval("hit.collider.sceneObject.name"), "box");
    EXPECT_EQ(eval("hit.rigidbody"), "nil");
    EXPECT_EQ(eval("hit.triangleIndex"), "-1");
    for (const char* r : {"miss", "masked"}) {
        SCOPED_TRACE(r);
        std::string rec = r;
        EXPECT_EQ(eval(rec + ".isHit"), "false");
        EXPECT_EQ(eval(rec + ".distance"), "4");
        EXPECT_EQ(eval(rec + ".point.z == hit.point.z"), "true");
        EXPECT_EQ(eval(rec + ".transform.name"), "box");
        // The records are separate, yet their collider fields must compare equal in Lua when they
        // refer to the same component.
        EXPECT_EQ(eval(rec + ".collider == hit.collider"), "true");
    }
    EXPECT_EQ(eval("hit.isHit"), "true");  // the record passed in is the caller's own, unchanged
    // 0/0 is NaN in Lua. pcall turns the error into a return value and select(2, ...) picks its
    // message, which must contain the text searched for.
    EXPECT_NE(eval("select(2, pcall(CGameUtils.Raycast, Ray.New(Vector3.New(0/0, 0, 0), Vector3.New(0, 0, 1)), hit, 1, -1))")
                  .find("no NaN or infinity"),
              std::string::npos);
}

}  // namespace
}  // namespace tw
