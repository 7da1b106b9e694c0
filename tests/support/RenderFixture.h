#pragma once
// A headless GL context, shader and texture libraries, a UI renderer and a render target of the
// engine's screen size, for tests that draw and read pixels back. A machine where EGL cannot give a
// context fails the test with the renderer's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/engine/Engine.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/RenderTarget.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextureLibrary.h"
#include "platform/gpu/UiRenderer.h"
#include "support/UiPlacement.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/UiRect.h"

namespace tw::test {

inline std::unique_ptr<GlContext> headlessContext() {
    try {
        return GlContext::createHeadless();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the renderer tests need a headless OpenGL ES 3 context: " << e.what();
        return nullptr;
    }
}

// Channel values within `tolerance` of each other.
inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 3) {
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) || off(actual.a, expected.a))
        return ::testing::AssertionFailure() << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                                             << int(actual.a) << ") expected (" << int(expected.r) << ", " << int(expected.g) << ", "
                                             << int(expected.b) << ", " << int(expected.a) << ")";
    return ::testing::AssertionSuccess();
}

struct RenderFixture {
    Engine engine;
    std::unique_ptr<GlContext> context = headlessContext();
    std::unique_ptr<ShaderLibrary> shaders;
    std::unique_ptr<TextureLibrary> textures;
    std::unique_ptr<UiRenderer> renderer;
    std::unique_ptr<RenderTarget> target;

    explicit RenderFixture(int width = 64, int height = 64) {
        engine.screen.width = width;
        engine.screen.height = height;
        if (!context) return;
        shaders = std::make_unique<ShaderLibrary>(*context);
        textures = std::make_unique<TextureLibrary>(*context);
        renderer = std::make_unique<UiRenderer>(*context, *shaders, *textures);
        target = std::make_unique<RenderTarget>(*context, width, height);
    }
    bool ready() const { return context != nullptr; }

    // A canvas of one unit per pixel.
    SceneObject& canvas(const std::string& name, int sortingOrder = 0) {
        auto& o = engine.createObject(name);
        o.addComponent<Canvas>().sortingOrder = sortingOrder;
        return o;
    }
    // An element spanning [x, x+w] x [y, y+h] of its parent (from the bottom-left).
    SceneObject& element(const std::string& name, SceneObject& parent, float x, float y, float w, float h) {
        return placeElement(engine, name, parent, x, y, w, h);
    }
    // Clears to `background`, draws the UI and reads the target back (rows top to bottom).
    PixelImage frame(Color background = {0, 0, 0, 1}) {
        target->clear(background.r, background.g, background.b, background.a);
        renderer->render(engine, target->width(), target->height());
        return target->read();
    }
    // The pixel at (x, y) counted from the bottom-left, as UI coordinates run.
    static Rgba8 at(const PixelImage& image, int x, int y) { return image.at(x, image.height - 1 - y); }
};

}  // namespace tw::test
