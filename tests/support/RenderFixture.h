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

// A headless context, or nullptr after a failure that names the renderer's message.
std::unique_ptr<GlContext> headlessContext();

// Channel values within `tolerance` of each other.
::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 3);

struct RenderFixture {
    Engine engine;
    std::unique_ptr<GlContext> context = headlessContext();
    std::unique_ptr<ShaderLibrary> shaders;
    std::unique_ptr<TextureLibrary> textures;
    std::unique_ptr<UiRenderer> renderer;
    std::unique_ptr<RenderTarget> target;

    explicit RenderFixture(int width = 64, int height = 64);
    ~RenderFixture();
    bool ready() const { return context != nullptr; }

    // A canvas of one unit per pixel.
    SceneObject& canvas(const std::string& name, int sortingOrder = 0);
    // An element spanning [x, x+w] x [y, y+h] of its parent (from the bottom-left).
    SceneObject& element(const std::string& name, SceneObject& parent, float x, float y, float w, float h);
    // Clears to `background`, draws the UI and reads the target back (rows top to bottom).
    PixelImage frame(Color background = {0, 0, 0, 1});
    // The pixel at (x, y) counted from the bottom-left, as UI coordinates run.
    static Rgba8 at(const PixelImage& image, int x, int y) { return image.at(x, image.height - 1 - y); }
};

}  // namespace tw::test
