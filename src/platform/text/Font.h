#pragma once
// Fonts for UI text, through FreeType. A FontFace is one loaded font (a file, or one face of a
// collection); FontLibrary finds faces by name (a font file path, a system font family such as
// "Noto Sans CJK SC", or empty for the default font: the package's font when it has one, else
// DejaVu Sans) and owns the glyph atlas that every face rasterises into. Glyph metrics are cached
// apart from bitmaps, so measuring text (best fit) rasterises nothing.
//
// Fallback: a character the chosen face lacks is drawn from the first face of the chain that has
// it: the package's fonts (its fonts/ folder), then the platform's fonts in fontconfig's order.
// A character no font has is drawn by the chosen face (its missing-glyph box).
//
// Ownership: the library owns the FreeType instance, the faces and the atlas; faces keep the
// FreeType instance alive. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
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
    // Whether the font has a glyph of its own for the character.
    bool has(char32_t codepoint) const;
    LineMetrics line(int pixelSize);
    const GlyphMetrics& metrics(char32_t codepoint, int pixelSize, bool bold);
    // The glyph's place in the atlas, rasterised on first use.
    const AtlasGlyph& glyph(char32_t codepoint, int pixelSize, bool bold);

private:
    friend class FontLibrary;
    FontFace(std::shared_ptr<void> library, std::string path, int index, int id, GlyphAtlas& atlas);
    void trim();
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
    struct Options {
        std::vector<std::string> defaults{SystemDefault};  // tried in order for the default font
        std::vector<std::string> packageFonts;             // the first fallbacks, in order
        bool systemFallback = true;                        // then the platform's fonts
        int atlasSize = 1024, maxAtlasSize = 4096;
    };
    explicit FontLibrary(Options options);
    // `defaultCandidates` are tried in order for the default font.
    explicit FontLibrary(std::vector<std::string> defaultCandidates = {SystemDefault}, int atlasSize = 1024);
    // The engine's fonts (Engine::service<FontLibrary>()): the default font is the package's
    // StreamingAssets/fonts/default.ttf (or .otf) when present, else the system default; every
    // font file of that folder is a fallback.
    explicit FontLibrary(Engine& engine);
    const char* serviceName() const override { return "Fonts"; }
    ~FontLibrary();

    // The face of a font file, or the default face for an empty name. Throws FontError naming the
    // file (or every default candidate) when it cannot be loaded.
    FontFace& font(const std::string& name = {});
    // The face that draws `codepoint` for text in `primary`: primary itself when it has the
    // character, else the first fallback that has it, else primary.
    FontFace& faceFor(FontFace& primary, char32_t codepoint);
    // Starts laying out one text: a pass of the atlas, and caches past their bound are dropped.
    void beginLayout();
    GlyphAtlas& atlas() { return atlas_; }
    std::uint64_t atlasEpoch() const { return atlas_.epoch(); }
    // The font files of the package that serve as fallbacks.
    const std::vector<std::string>& packageFonts() const { return packageFonts_; }
    // Logs an error the first time it is reported (a missing font fails every label alike).
    void reportOnce(const std::string& message);

    // Bound of the per-face metric caches and of the fallback cache (entries).
    static constexpr std::size_t cacheLimit = 1 << 16;

private:
    struct SystemFonts;
    FontFace& load(const std::string& path, int index);
    FontFace* fallbackFor(char32_t codepoint);

    std::vector<std::string> reported_;
    std::shared_ptr<void> library_;
    std::vector<std::string> defaults_;
    std::vector<std::string> packageFonts_;
    std::string packageRoot_;  // relative font names are looked for here first
    bool systemFallback_;
    GlyphAtlas atlas_;
    std::map<std::string, std::unique_ptr<FontFace>> faces_;  // by file (and face index)
    std::map<std::string, FontFace*> named_;                  // by the name asked for
    FontFace* default_ = nullptr;
    std::unique_ptr<SystemFonts> system_;
    std::unordered_map<std::uint64_t, FontFace*> fallbacks_;  // (primary id, code point) -> face
};

}  // namespace tw
