#pragma once
// Fonts for UI text, through FreeType. A FontFace is one loaded font file; FontLibrary finds faces by
// name (a font file path, or empty for the default font: the package's font when it has one, else
// DejaVu Sans) and owns the glyph atlas that every face rasterises into. Glyph metrics are cached
// apart from bitmaps, so measuring text (best fit) rasterises nothing.
//
// Ownership: the library owns the FreeType instance, the faces and the atlas; faces keep the
// FreeType instance alive. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/EngineService.h"
#include "platform/text/GlyphAtlas.h"

namespace tw {

class Engine;

class FontError : public std::runtime_error {
public:
    explicit FontError(const std::string& what) : std::runtime_error(what) {}
};

struct GlyphMetrics {
    float advance = 0;                 // pen advance in pixels
    int left = 0, top = 0;             // bitmap offset from the pen: right, and up from the baseline
    int width = 0, height = 0;         // bitmap size
};

struct LineMetrics {
    float ascender = 0, descender = 0;  // above and below (negative) the baseline
    float height = 0;                   // baseline to baseline
};

class FontFace {
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& path() const { return path_; }
    int id() const { return id_; }
    LineMetrics line(int pixelSize);
    const GlyphMetrics& metrics(char32_t codepoint, int pixelSize, bool bold);
    // The glyph's place in the atlas, rasterised on first use.
    const AtlasGlyph& glyph(char32_t codepoint, int pixelSize, bool bold);

private:
    friend class FontLibrary;
    FontFace(std::shared_ptr<void> library, std::string path, int id, GlyphAtlas& atlas);
    void setSize(int pixelSize);
    bool load(char32_t codepoint, int pixelSize, bool bold, bool render);

    std::shared_ptr<void> library_;
    void* face_ = nullptr;
    std::string path_;
    int id_;
    int currentSize_ = -1;
    GlyphAtlas& atlas_;
    std::map<std::tuple<char32_t, int, bool>, GlyphMetrics> metrics_;
};

class FontLibrary : public EngineService {
public:
    static constexpr const char* SystemDefault = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // `defaultCandidates` are tried in order for the default font.
    explicit FontLibrary(std::vector<std::string> defaultCandidates = {SystemDefault}, int atlasSize = 1024);
    // The engine's fonts (Engine::service<FontLibrary>()): the default font is the package's
    // StreamingAssets/fonts/default.ttf when present, else the system default.
    explicit FontLibrary(Engine& engine);
    const char* serviceName() const override { return "Fonts"; }
    ~FontLibrary();

    // The face of a font file, or the default face for an empty name. Throws FontError naming the
    // file (or every default candidate) when it cannot be loaded.
    FontFace& font(const std::string& name = {});
    GlyphAtlas& atlas() { return atlas_; }
    // Logs an error the first time it is reported (a missing font fails every label alike).
    void reportOnce(const std::string& message);

private:
    std::vector<std::string> reported_;
    std::shared_ptr<void> library_;
    std::vector<std::string> defaults_;
    GlyphAtlas atlas_;
    std::map<std::string, std::unique_ptr<FontFace>> faces_;
    FontFace* default_ = nullptr;
};

}  // namespace tw
