/*
 * Builds an offscreen GL stack for tests and turns the UI tree in the engine into pixels. The
 * context comes from a member initializer, so it is settled before the constructor body builds the
 * libraries, the renderer that takes them and the target. Objects made with canvas() and element()
 * stay in the engine, and frame() draws what is there when it is called. Since frame() uses the
 * target and renderer unchecked, it needs ready() to be true.
 */
#include "support/RenderFixture.h"

namespace tw::test {

std::unique_ptr<GlContext> headlessContext() {
    try {
        return GlContext::createHeadless();
    } catch (const std::exception& e) {
        // ADD_FAILURE marks the test failed but lets it run on, so the caller still receives the
        // null pointer.
        ADD_FAILURE() << "the renderer tests need a headless OpenGL ES 3 context: " << e.what();
        return nullptr;
    }
}

::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance) {
    // The limit is inclusive: with tolerance 3, 100 against 103 passes and 100 against 104 fails.
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) || off(actual.a, expected.a))
        return ::testing::AssertionFailure() << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                                             << int(actual.a) << ") expected (" << int(expected.r) << ", " << int(expected.g) << ", "
                                             << int(expected.b) << ", " << int(expected.a) << ")";
    return ::testing::AssertionSuccess();
}

RenderFixture::RenderFixture(int width, int height) {
    engine.screen.width = width;
    engine.screen.height = height;
    if (!context) return;
    shaders = std::make_unique<ShaderLibrary>(*context);
    textures = std::make_unique<TextureLibrary>(*context);
    renderer = std::make_unique<UiRenderer>(*context, *shaders, *textures);
    target = std::make_unique<RenderTarget>(*context, width, height);
}

RenderFixture::~RenderFixture() = default;

SceneObject& RenderFixture::canvas(const std::string& name, int sortingOrder) {
    auto& o = engine.createObject(name);
    o.addComponent<Canvas>().sortingOrder = sortingOrder;
    return o;
}

SceneObject& RenderFixture::element(const std::string& name, SceneObject& parent, float x, float y, float w, float h) {
    return placeElement(engine, name, parent, x, y, w, h);
}

PixelImage RenderFixture::frame(Color background) {
    target->clear(background.r, background.g, background.b, background.a);
    renderer->render(engine, target->width(), target->height());
    return target->read();
}

}  // namespace tw::test
