// CGameUtils' image operations: sprites and textures from scripts' bytes, the sky box and the
// screenshot with a transparent background.
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/RenderError.h"
#include "util/CGameUtils.h"

namespace tw {

std::shared_ptr<Sprite> CGameUtils::TransToSprite(std::shared_ptr<Texture2D> t) {
    if (!t) throw std::invalid_argument("CGameUtils.TransToSprite: the texture is nil");
    // The rectangle is computed before the call because t is moved from there and could no longer
    // be asked for its size.
    UiRectArea whole{{0, 0}, {static_cast<float>(t->width()), static_cast<float>(t->height())}};
    return Sprite::Create(std::move(t), whole, {0, 0}, Sprite::DefaultPixelsPerUnit);
}

std::shared_ptr<Texture2D> CGameUtils::BytesToTexture2D(const ScriptBytes& bytes, int width, int height) {
    try {
        auto texture = std::make_shared<Texture2D>(width, height);
        // The script's bytes are copied into a vector for the decoder, and an error from either
        // step is rethrown with the operation's name in front, so a script sees which call failed.
        texture->LoadImage(std::vector<std::uint8_t>(bytes.data.begin(), bytes.data.end()));
        return texture;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("CGameUtils.BytesToTextre2D: ") + e.what());
    }
}

void CGameUtils::SetSkyBox(std::shared_ptr<Material> mat) { Engine::current().service<SceneGraphics>().settings.skybox = std::move(mat); }

namespace {

// Puts a camera's background colour and target back when the screenshot is done, or fails.
struct CameraRestore {
    // The reference must stay the first member: the two saved values below are initialised from
    // it, in declaration order.
    Camera& camera;
    Color backgroundColor = camera.backgroundColor;
    std::shared_ptr<RenderTexture> targetTexture = camera.targetTexture;
    // Runs during unwinding too, so a render or read that throws does not leave the camera drawing
    // into a screenshot target.
    ~CameraRestore() {
        camera.backgroundColor = backgroundColor;
        camera.targetTexture = std::move(targetTexture);
    }
};

}  // namespace

std::shared_ptr<Texture2D> CGameUtils::ScreenShot(Camera* gameCamera, UiRectArea rect, const std::string& folderPath,
                                                  const std::string& fileName) {
    if (!gameCamera) throw std::invalid_argument("CGameUtils.ScreenShot: the camera is nil");
    Engine& engine = gameCamera->engine();
    RenderBackend* backend = engine.service<SceneGraphics>().backend;
    if (!backend) throw std::runtime_error("CGameUtils.ScreenShot: no renderer is drawing this engine's frames");
    const int w = pixelCoordinate(rect.size().x, "CGameUtils.ScreenShot"), h = pixelCoordinate(rect.size().y, "CGameUtils.ScreenShot");
    // The camera draws the whole screen into each target; the rectangle names a region of it, in
    // pixels from the bottom-left, and must lie on the screen.
    const int screenW = engine.screen.width, screenH = engine.screen.height;
    // The comparisons are negated so that a NaN coordinate fails them and is rejected as well.
    if (!(rect.min.x >= 0) || !(rect.min.y >= 0) || !(rect.max.x <= static_cast<float>(screenW)) ||
        !(rect.max.y <= static_cast<float>(screenH)))
        throw RenderError("CGameUtils.ScreenShot: the rectangle (" + std::to_string(rect.min.x) + ", " + std::to_string(rect.min.y) +
                          ") to (" + std::to_string(rect.max.x) + ", " + std::to_string(rect.max.y) + ") leaves the " +
                          std::to_string(screenW) + "x" + std::to_string(screenH) + " screen");
    auto a = std::make_shared<Texture2D>(w, h);
    auto b = std::make_shared<Texture2D>(w, h);
    auto first = std::make_shared<RenderTexture>(screenW, screenH, 24);
    auto second = std::make_shared<RenderTexture>(screenW, screenH, 24);
    {
        // Must be created before the first change to the camera, since it records the values at
        // this moment. The block ends before the pixel work, so the camera is restored as soon as
        // both renders are read.
        CameraRestore restore{*gameCamera};
        gameCamera->backgroundColor = {0, 0, 0, 1};
        gameCamera->targetTexture = first;
        gameCamera->Render();
        a->ReadPixels(backend->readPixels(*first), rect, 0, 0);
        a->Apply();

        gameCamera->backgroundColor = {1, 1, 1, 1};
        gameCamera->targetTexture = second;
        gameCamera->Render();
        b->ReadPixels(backend->readPixels(*second), rect, 0, 0);
        b->Apply();
    }

    // Only the red channel decides: an opaque pixel reads the same over both backgrounds.
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) {
            Color over = a->GetPixel(x, y), white = b->GetPixel(x, y);
            // Over black a pixel shows only its own light; over white the background adds 1 -
            // alpha. Red of 0.3 and 0.8 therefore gives 0.3 - 0.8 + 1 = 0.5, and an empty pixel
            // gives 0 - 1 + 1 = 0.
            float alpha = over.r - white.r + 1;
            // Nearly transparent pixels lose their colour but keep their small alpha; the others
            // take the colour seen over black.
            a->SetPixel(x, y, alpha <= 0.1f ? Color{0, 0, 0, alpha} : Color{over.r, over.g, over.b, alpha});
        }
    a->Apply();

    // Scheduled before the file is written, so a failed save does not skip the releases. The
    // texture a is left out because the caller receives it.
    engine.releaseLater(first, ScreenShotReleaseDelay);
    engine.releaseLater(second, ScreenShotReleaseDelay);
    engine.releaseLater(b, ScreenShotReleaseDelay);

    auto png = a->EncodeToPNG();
    // A write failure throws from here, and the caller then gets no texture.
    SaveFile(ScriptBytes{std::string(png.begin(), png.end())}, folderPath, fileName);
    return a;
}

}  // namespace tw
