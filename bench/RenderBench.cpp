// Rendering costs: 2,000 UI images sharing one atlas texture (draw calls per frame, reported as the
// "batches" counter), the CPU half of the UI pass with nothing changed against the same pass with
// every mesh rebuilt, and laying out a 1,000-character label from a warm glyph atlas against a cold
// one (glyphs rasterised per layout, "rasterised" counter); a scene frame of 400 mesh renderers of
// one material whose meshes and texture stay on the GPU against the same frame re-uploading every
// mesh and texture (meshes drawn, "draws", in how many GL calls, "calls"). Whole frames wait for the
// GPU before the next begins, and the frame benchmarks report the process's peak resident memory
// ("peak_rss_mb"). The demo's 3D scene (a turning textured cube seen in perspective at 1280x720,
// multisampled 4x as by default) lit by a directional and a point light with the Standard shader
// against the same frame drawn unlit, and the same pair with the cube filling the view (every
// pixel shaded).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Mesh.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"

namespace tw {
namespace {

constexpr int Images = 2000;

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One frame, waited for: what a player's frame costs, not how fast frames can be queued.
void frame(OffscreenView& view, Engine& engine) {
    view.render(engine);
    view.finish();
}

struct Scene {
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    std::vector<Image*> images;

    Scene() {
        engine.screen.width = 512;
        engine.screen.height = 512;
        view = std::make_unique<OffscreenView>();
        auto atlas = std::make_shared<const Texture>(view->context(), PixelImage::make(64, 64));
        for (int i = 0; i < 64; ++i) view->textures().addSprite("s" + std::to_string(i), atlas, i, 0, 1, 64);
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        for (int i = 0; i < Images; ++i) {
            auto& o = engine.createObject("I" + std::to_string(i), &canvas);
            auto& r = o.addComponent<UiRect>();
            r.setAnchorMin({0, 0});
            r.setAnchorMax({0, 0});
            r.setPivot({0, 0});
            r.setAnchoredPosition({static_cast<float>(i % 50) * 10, static_cast<float>(i / 50) * 10});
            r.setSizeDelta({8, 8});
            auto& image = o.addComponent<Image>();
            image.sprite = "s" + std::to_string(i % 64);
            images.push_back(&image);
        }
    }
};

void BM_Render2000AtlasImages(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) frame(*scene.view, scene.engine);
    state.counters["batches"] = scene.view->renderer().stats().batches;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_Render2000AtlasImages)->Unit(benchmark::kMillisecond);

void BM_UiPassAllRebuilt(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        for (Image* image : scene.images) image->setDirty();
        benchmark::DoNotOptimize(scene.view->renderer().prepare(scene.engine).meshBuilds);
    }
}
BENCHMARK(BM_UiPassAllRebuilt)->Unit(benchmark::kMicrosecond);

// Every element moved: placement and meshes rebuilt for all of them.
void BM_UiPassAllMoved(benchmark::State& state) {
    Scene scene;
    float shift = 0;
    for (auto _ : state) {
        shift = shift == 0 ? 1.0f : 0.0f;
        for (Image* image : scene.images) {
            auto* r = image->sceneObject().getComponent<UiRect>();
            r->setAnchoredPosition({r->anchoredPosition().x, r->anchoredPosition().y + (shift == 0 ? -1.0f : 1.0f)});
        }
        benchmark::DoNotOptimize(scene.view->renderer().prepare(scene.engine).meshBuilds);
    }
}
BENCHMARK(BM_UiPassAllMoved)->Unit(benchmark::kMicrosecond);

void BM_UiPassNothingChanged(benchmark::State& state) {
    Scene scene;
    scene.view->renderer().prepare(scene.engine);
    for (auto _ : state) benchmark::DoNotOptimize(scene.view->renderer().prepare(scene.engine).meshBuilds);
}
BENCHMARK(BM_UiPassNothingChanged)->Unit(benchmark::kMicrosecond);

constexpr int Renderers = 400;

struct MeshScene {
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    std::vector<MeshFilter*> filters;
    std::shared_ptr<Texture2D> texture = std::make_shared<Texture2D>(256, 256);

    MeshScene() {
        engine.screen.width = 512;
        engine.screen.height = 512;
        view = std::make_unique<OffscreenView>();
        view->attach(engine);
        auto& cam = engine.createObject("Camera");
        cam.localPosition = {0, 0, -10};
        cam.addComponent<Camera>().orthographic = true;
        auto material = std::make_shared<Material>(ShaderLibrary::UnlitTexture);
        material->SetTexture("_MainTex", texture);
        Mesh quad;
        quad.positions = {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {-0.1f, 0.1f, 0}};
        quad.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        quad.triangles = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < Renderers; ++i) {
            auto& o = engine.createObject("M" + std::to_string(i));
            o.localPosition = {static_cast<float>(i % 20) * 0.5f - 5, static_cast<float>(i / 20) * 0.5f - 5, 0};
            auto& f = o.addComponent<MeshFilter>();
            f.setMesh(quad);
            filters.push_back(&f);
            o.addComponent<MeshRenderer>().setMaterial(material);
        }
        view->render(engine);
    }
};

void BM_SceneFrameResidentMeshes(benchmark::State& state) {
    MeshScene scene;
    for (auto _ : state) frame(*scene.view, scene.engine);
    state.counters["draws"] = scene.view->sceneRenderer()->stats().meshDraws;
    state.counters["calls"] = scene.view->sceneRenderer()->stats().drawCalls;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_SceneFrameResidentMeshes)->Unit(benchmark::kMillisecond);

// The baseline: the same frame after every mesh and the texture changed.
void BM_SceneFrameReuploadedMeshes(benchmark::State& state) {
    MeshScene scene;
    for (auto _ : state) {
        for (MeshFilter* f : scene.filters) f->setTriangles({0, 1, 2, 0, 2, 3});
        scene.texture->Apply();
        frame(*scene.view, scene.engine);
    }
    state.counters["draws"] = scene.view->sceneRenderer()->stats().meshDraws;
    state.counters["calls"] = scene.view->sceneRenderer()->stats().drawCalls;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_SceneFrameReuploadedMeshes)->Unit(benchmark::kMillisecond);

// The demo's cube: 24 vertices with their faces' normals, uv 0..1 on each face.
Mesh cube() {
    const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    Mesh m;
    for (int f = 0; f < 6; ++f) {
        Vec3 n = normals[f];
        // Two axes across the face.
        Vec3 u = n.y != 0 ? Vec3{1, 0, 0} : Vec3{n.z != 0 ? 1.0f : 0.0f, 0, n.x != 0 ? 1.0f : 0.0f};
        Vec3 v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        auto base = static_cast<int>(m.positions.size());
        for (const auto& c : corners) {
            m.positions.push_back({n.x + u.x * c[0] + v.x * c[1], n.y + u.y * c[0] + v.y * c[1], n.z + u.z * c[0] + v.z * c[1]});
            m.normals.push_back(n);
            m.uv.push_back({(c[0] + 1) / 2, (c[1] + 1) / 2});
        }
        for (int i : {0, 1, 2, 0, 2, 3}) m.triangles.push_back(base + i);
    }
    return m;
}

struct DemoCubeScene {
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    SceneObject* cube = nullptr;
    float angle = 0;

    DemoCubeScene(const char* shader, float distance) {
        engine.screen.width = 1280;
        engine.screen.height = 720;
        view = std::make_unique<OffscreenView>();
        view->attach(engine);
        auto& cam = engine.createObject("Main Camera");
        cam.localPosition = {0, 0, -distance};
        cam.addComponent<Camera>().fieldOfView = 50;
        auto texture = std::make_shared<Texture2D>(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) texture->SetPixel(x, y, (x / 8 + y / 8) % 2 ? Color{0.95f, 0.55f, 0.15f, 1} : Color{0.35f, 0.15f, 0.45f, 1});
        auto material = std::make_shared<Material>(shader);
        material->SetTexture("_MainTex", texture);
        cube = &engine.createObject("Cube");
        cube->addComponent<MeshFilter>().setMesh(tw::cube());
        cube->addComponent<MeshRenderer>().setMaterial(material);
        auto& sun = engine.createObject("Sun");
        sun.localRotation = Quat::fromEuler({40, 35, 0});
        sun.addComponent<Light>().type = LightType::Directional;
        auto& lamp = engine.createObject("Lamp");
        lamp.localPosition = {1.8f, 0.6f, -1.9f};
        lamp.addComponent<Light>().range = 5;
        view->render(engine);
    }
    void turn() {
        angle += 1;
        cube->localRotation = Quat::fromEuler({20, angle, 10});
    }
};

void demoCube(benchmark::State& state, const char* shader, float distance) {
    DemoCubeScene scene(shader, distance);
    for (auto _ : state) {
        scene.turn();
        frame(*scene.view, scene.engine);
    }
}
void BM_DemoCubeUnlit(benchmark::State& state) { demoCube(state, ShaderLibrary::UnlitTexture, 7); }
void BM_DemoCubeLit(benchmark::State& state) { demoCube(state, ShaderLibrary::Standard, 7); }
void BM_CloseCubeUnlit(benchmark::State& state) { demoCube(state, ShaderLibrary::UnlitTexture, 1.5f); }
void BM_CloseCubeLit(benchmark::State& state) { demoCube(state, ShaderLibrary::Standard, 1.5f); }
BENCHMARK(BM_DemoCubeUnlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoCubeLit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseCubeUnlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseCubeLit)->Unit(benchmark::kMillisecond);

std::string label() {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i % 7 == 6 ? ' ' : 'a' + i % 26);
    return text;
}

void BM_LayoutColdAtlas(benchmark::State& state) {
    std::string text = label();
    std::uint64_t rasterised = 0;
    for (auto _ : state) {
        FontLibrary fonts;
        benchmark::DoNotOptimize(TextGenerator(fonts).generate(text, {{0, 0}, {400, 2000}}, {}).vertices.data());
        rasterised = fonts.atlas().rasterized();
    }
    state.counters["rasterised"] = static_cast<double>(rasterised);
}
BENCHMARK(BM_LayoutColdAtlas)->Unit(benchmark::kMicrosecond);

void BM_LayoutWarmAtlas(benchmark::State& state) {
    std::string text = label();
    FontLibrary fonts;
    TextGenerator generator(fonts);
    generator.generate(text, {{0, 0}, {400, 2000}}, {});
    std::uint64_t before = fonts.atlas().rasterized();
    for (auto _ : state) benchmark::DoNotOptimize(generator.generate(text, {{0, 0}, {400, 2000}}, {}).vertices.data());
    state.counters["rasterised"] = static_cast<double>(fonts.atlas().rasterized() - before);
}
BENCHMARK(BM_LayoutWarmAtlas)->Unit(benchmark::kMicrosecond);

// 1,000 characters of Chinese mixed with Latin words and digits (characters from fallback fonts, line
// breaks between ideographs), against BM_LayoutWarmAtlas's 1,000 Latin characters in one font.
std::string mixedLabel() {
    const char* const pieces[] = {"得分", " Score ", "123", "，", "游戏更新完成", " OK ", "。", "正在加载资源"};
    std::string text;
    for (int count = 0, k = 0; count < 1000; ++k) {
        std::string piece = pieces[k % 8];
        for (std::size_t i = 0; i < piece.size() && count < 1000;) {
            std::size_t len = (static_cast<unsigned char>(piece[i]) & 0x80) ? 3 : 1;
            text += piece.substr(i, len);
            i += len;
            ++count;
        }
    }
    return text;
}

void BM_LayoutWarmAtlasMixedCjkLatin(benchmark::State& state) {
    std::string text = mixedLabel();
    FontLibrary fonts;
    TextGenerator generator(fonts);
    generator.generate(text, {{0, 0}, {400, 2000}}, {});
    std::uint64_t before = fonts.atlas().rasterized();
    for (auto _ : state) benchmark::DoNotOptimize(generator.generate(text, {{0, 0}, {400, 2000}}, {}).vertices.data());
    state.counters["rasterised"] = static_cast<double>(fonts.atlas().rasterized() - before);
}
BENCHMARK(BM_LayoutWarmAtlasMixedCjkLatin)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
