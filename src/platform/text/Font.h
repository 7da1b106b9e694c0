#pragma once
// Fonts for UI text, through FreeType. A FontFace is one loaded font (a file, or one face of a
// collection); FontLibrary finds faces by name (a font file path, a system font family such as
// "Noto Sans CJK SC", or empty for the default font: the package's font when it has one, else
// DejaVu Sans) and owns the glyph atlas that every face rasterises into. Glyph metrics are cached
// apart from bitmaps, so measuring text (best fit) rasterises nothing.
//
// Shaping: every face also opens its file for HarfBuzz (hbFont()), which turns runs of characters
// into glyph indices and positions; glyphs are then rasterised by index (glyphAt()). A cluster that
// shapes into more glyphs than it has characters (a split vowel sign) is drawn as one composite
// glyph made of its parts (composite()).
//
// Fallback: a character the chosen face lacks is drawn from the first face of the chain that has
// it: the package's fonts (its fonts/ folder), then the platform's fonts in fontconfig's order (on
// Android, the files of /system/fonts).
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

// One glyph of a composite: its index and its offset in whole pixels from the cluster's pen.
struct GlyphPart {
    std::uint32_t glyph = 0;
    int dx = 0, dy = 0;
    friend auto operator<=>(const GlyphPart&, const GlyphPart&) = default;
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
    // The same by glyph index (as shaping gives it), or by an id composite() returned.
    const AtlasGlyph& glyphAt(std::uint32_t glyph, int pixelSize, bool bold);
    // The font's glyph index of the character (0: it has none).
    std::uint32_t glyphIndex(char32_t codepoint) const;
    // An id for glyphAt() that draws these glyphs as one bitmap. Ids are never reused.
    std::uint32_t composite(const std::vector<GlyphPart>& parts);
    static constexpr std::uint32_t compositeBit = 0x80000000u;
    // The HarfBuzz font of this face scaled to the size (an hb_font_t), or null when HarfBuzz
    // cannot read the file.
    void* hbFont(int pixelSize);

private:
    friend class FontLibrary;
    // `data`, when given, holds the font file's bytes (a font read from a bundle), `path` its name.
    FontFace(std::shared_ptr<void> library, std::string path, int index, int id, GlyphAtlas& atlas,
             std::shared_ptr<const std::vector<std::uint8_t>> data = nullptr);
    void trim();
    void setSize(int pixelSize);
    bool load(std::uint32_t glyph, int pixelSize, bool bold, bool render);
    const AtlasGlyph& rasterise(const GlyphAtlas::Key& key);

    std::shared_ptr<void> library_;
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    void* face_ = nullptr;
    std::string path_;
    int id_;
    int currentSize_ = -1;
    GlyphAtlas& atlas_;
    std::map<std::tuple<char32_t, int, bool>, GlyphMetrics> metrics_;
    void* hbFont_ = nullptr;
    bool hbFailed_ = false;
    int hbSize_ = -1;
    std::map<std::vector<GlyphPart>, std::uint32_t> compositeIds_;
    std::unordered_map<std::uint32_t, std::vector<GlyphPart>> composites_;
    std::uint32_t nextComposite_ = 0;
};

class FontLibrary : public EngineService {
public:
    static constexpr const char* SystemDefault = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The platform's font folders: Android's /system/fonts on Android; none elsewhere (fontconfig
    // knows the fonts).
    static std::vector<std::string> platformFontFolders();
    struct Options {
        std::vector<std::string> defaults{SystemDefault};  // tried in order for the default font
        std::vector<std::string> packageFonts;             // the first fallbacks, in order
        bool systemFallback = true;                        // then the platform's fonts (fontconfig's)
        int atlasSize = 1024, maxAtlasSize = 4096;
        // The platform's fonts: every font file of these folders, in name order; none: fontconfig's.
        std::vector<std::string> systemFolders = platformFontFolders();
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
    // Makes `name` the default font (what an empty name means), named as font() takes it: the
    // package's setting. Empty goes back to the package's fonts/default.* or the system default.
    // A font that cannot be loaded is logged once and the defaults are used.
    void setDefaultFont(std::string name);
    // Registers a font read from bytes (a bundle's asset) under `name`, which font() then finds
    // before any file. Throws FontError when the bytes are not a font.
    FontFace& addFont(const std::string& name, std::vector<std::uint8_t> bytes);
    // The face that draws `codepoint` for text in `primary`: primary itself when it has the
    // character, else the first fallback that has it, else primary.
    FontFace& faceFor(FontFace& primary, char32_t codepoint);
    // Starts laying out one text: a pass of the atlas, and caches past their bound are dropped.
    void beginLayout();
    GlyphAtlas& atlas() { return atlas_; }
    // The HarfBuzz buffer every layout shapes with (an hb_buffer_t).
    void* shapingBuffer();
    std::uint64_t atlasEpoch() const { return atlas_.epoch(); }
    // The font files of the package that serve as fallbacks.
    const std::vector<std::string>& packageFonts() const { return packageFonts_; }
    // Logs an error the first time it is reported (a missing font fails every label alike).
    void reportOnce(const std::string& message);

    // Bound of the per-face metric caches and of the fallback cache (entries).
    static constexpr std::size_t cacheLimit = 1 << 16;

private:
    struct SystemFonts;
    FontFace& load(const std::string& path, int index, std::shared_ptr<const std::vector<std::uint8_t>> data = nullptr);
    FontFace* fallbackFor(char32_t codepoint);
    FontFace* folderFallbackFor(char32_t codepoint);

    std::vector<std::string> reported_;
    std::shared_ptr<void> library_;
    std::vector<std::string> defaults_;
    std::vector<std::string> packageFonts_;
    std::vector<std::string> systemFolders_;
    std::vector<std::string> folderFonts_;  // the files of the folders, read on first need
    std::vector<std::string> failedFiles_;
    bool folderFontsRead_ = false;
    std::string defaultName_;
    std::string packageRoot_;  // relative font names are looked for here first
    bool systemFallback_;
    GlyphAtlas atlas_;
    std::map<std::string, std::unique_ptr<FontFace>> faces_;  // by file (and face index)
    std::map<std::string, FontFace*> named_;                  // by the name asked for
    FontFace* default_ = nullptr;
    std::unique_ptr<SystemFonts> system_;
    std::unordered_map<std::uint64_t, FontFace*> fallbacks_;  // (primary id, code point) -> face
    std::shared_ptr<void> buffer_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);  // Fonts made from this library watch it
    friend class Font;
};

// A font as scripts and scene files hold it: a name that labels' font property takes (a file of the
// package, a path, an installed family), or a font read from bytes (a bundle's asset) registered
// with the library under its name. Making one loads the font, so a bad name fails where it is given.
// Shared by the scripts and labels that hold it; the face itself belongs to the library.
class Font {
public:
    // Throws FontError when the font cannot be loaded.
    static std::shared_ptr<Font> load(FontLibrary& fonts, const std::string& name);
    static std::shared_ptr<Font> fromBytes(FontLibrary& fonts, const std::string& name, std::vector<std::uint8_t> bytes);
    const std::string& name() const { return name_; }
    // The file the face was read from (the name, for a font from bytes).
    const std::string& path() const { return path_; }
    // Whether the font itself (not its fallbacks) has every character of the UTF-8 text. Throws
    // FontError once the library that loaded it is gone.
    bool hasCharacters(const std::string& text) const;

private:
    Font(std::string name, FontFace& face, std::weak_ptr<void> alive) : name_(std::move(name)), path_(face.path()), face_(&face), alive_(std::move(alive)) {}
    std::string name_, path_;
    FontFace* face_;
    std::weak_ptr<void> alive_;  // the library's
};

}  // namespace tw
