/*
 * Opens font faces, turns glyphs into atlas bitmaps and decides which face draws a character.
 * FontLibrary::font() resolves a name to a face, faceFor() swaps in another face for a character
 * the first one lacks, and the chosen face then supplies metrics or atlas glyphs. The faces share
 * the library's FreeType handle and its atlas, where entries are keyed by face id, glyph, pixel
 * size and boldness. A FreeType face has one current size and one glyph slot, so every load
 * overwrites the glyph before it. beginLayout() may empty caches, so a metrics reference must not
 * be kept across it.
 */
#include "platform/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/text/TextGenerator.h"

namespace tw {
namespace {

FT_Library lib(const std::shared_ptr<void>& p) { return static_cast<FT_Library>(p.get()); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }
// FreeType's 26.6 fixed point has 64 units to the pixel: 96 becomes 1.5.
float fromPixels26(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

}  // namespace

// The face takes a share of the FreeType library, which therefore outlives it, and a share of the
// font bytes, because FreeType reads a memory face from the caller's buffer without copying it.
FontFace::FontFace(std::shared_ptr<void> library, std::string path, int index, int id, GlyphAtlas& atlas,
                   std::shared_ptr<const std::vector<std::uint8_t>> data)
    : library_(std::move(library)), data_(std::move(data)), path_(std::move(path)), id_(id), atlas_(atlas) {
    FT_Face f = nullptr;
    FT_Error e = data_ ? FT_New_Memory_Face(lib(library_), data_->data(), static_cast<FT_Long>(data_->size()), index, &f)
                       : FT_New_Face(lib(library_), path_.c_str(), index, &f);
    if (e)
        throw FontError("cannot load font " + path_ + ": FreeType error " + std::to_string(e) + (e == 1 ? " (cannot open the file)" : e == 2 ? " (unknown file format)" : ""));
    face_ = f;
    if (!FT_IS_SCALABLE(f)) {
        // A constructor that throws gets no destructor call, so the face has to be released here.
        FT_Done_Face(f);
        face_ = nullptr;
        throw FontError("cannot load font " + path_ + ": not a scalable font");
    }
}

// The HarfBuzz font may still point into data_, which is a member and so goes only after this body
// has run.
FontFace::~FontFace() {
    if (hbFont_) hb_font_destroy(static_cast<hb_font_t*>(hbFont_));
    if (face_) FT_Done_Face(face(face_));
}

// FreeType gives index 0 to characters the font lacks; that index draws the font's missing-glyph
// shape.
bool FontFace::has(char32_t codepoint) const { return FT_Get_Char_Index(face(face_), codepoint) != 0; }

std::uint32_t FontFace::glyphIndex(char32_t codepoint) const { return FT_Get_Char_Index(face(face_), codepoint); }

// Each cache is emptied whole once it passes the limit. The two composite maps must be cleared
// together: an id left in compositeIds_ without its parts would be handed out again and rasterise
// as an empty glyph.
void FontFace::trim() {
    if (metrics_.size() > FontLibrary::cacheLimit) metrics_.clear();
    // Old ids stay unused (the atlas forgets their bitmaps in time): ids are never handed out twice.
    if (composites_.size() > FontLibrary::cacheLimit) composites_.clear(), compositeIds_.clear();
}

// Made on first use and then kept, with only its scale following the requested size. Returns null
// when the font data could not be opened; hbFailed_ remembers that, so the file is not tried again
// on each call.
void* FontFace::hbFont(int pixelSize) {
    if (!hbFont_ && !hbFailed_) {
        hb_blob_t* blob = data_ ? hb_blob_create_or_fail(reinterpret_cast<const char*>(data_->data()), static_cast<unsigned>(data_->size()),
                                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                                : hb_blob_create_from_file_or_fail(path_.c_str());
        if (!blob) {
            hbFailed_ = true;
            return nullptr;
        }
        // FreeType keeps a variable font's named instance in the upper 16 bits of face_index;
        // HarfBuzz wants just the face number within the file.
        hb_face_t* f = hb_face_create(blob, static_cast<unsigned>(face(face_)->face_index & 0xFFFF));
        // The face holds its own reference to the blob, and the font to the face, so both local
        // references can be dropped.
        hb_blob_destroy(blob);
        hbFont_ = hb_font_create(f);
        hb_face_destroy(f);
    }
    if (hbFont_ && pixelSize != hbSize_) {
        // 64 units per pixel make HarfBuzz report positions in the same 26.6 format as FreeType:
        // size 20 gives a scale of 1280. The clamp matches the one in setSize(), so shaping and
        // drawing agree on the size.
        int scale = std::clamp(pixelSize, 1, 1000) * 64;
        hb_font_set_scale(static_cast<hb_font_t*>(hbFont_), scale, scale);
        hbSize_ = pixelSize;
    }
    return hbFont_;
}

// Equal part lists get the same id, and so share one atlas entry per size and boldness.
std::uint32_t FontFace::composite(const std::vector<GlyphPart>& parts) {
    if (auto it = compositeIds_.find(parts); it != compositeIds_.end()) return it->second;
    // The marker bit tells rasterise() to look up parts rather than load a font glyph. Masking it
    // out of the counter keeps the number from disturbing it.
    std::uint32_t id = compositeBit | (nextComposite_++ & ~compositeBit);
    compositeIds_.emplace(parts, id);
    composites_[id] = parts;
    return id;
}

void FontFace::setSize(int pixelSize) {
    // The requested size is remembered, not the clamped one: a request for 5000 sets 1000 pixels,
    // and a second request for 5000 returns here.
    if (pixelSize == currentSize_) return;
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face(face_), 0, static_cast<FT_UInt>(std::clamp(pixelSize, 1, 1000)));
    currentSize_ = pixelSize;
}

// The descender is normally negative, since FreeType measures upwards from the baseline; height is
// the distance from one baseline to the next.
LineMetrics FontFace::line(int pixelSize) {
    setSize(pixelSize);
    const FT_Size_Metrics& m = face(face_)->size->metrics;
    return {fromPixels26(m.ascender), fromPixels26(m.descender), fromPixels26(m.height)};
}

// Leaves the result in the face's glyph slot, to be read before the next load. Returns false when
// FreeType cannot load or render the glyph.
bool FontFace::load(std::uint32_t glyph, int pixelSize, bool bold, bool render) {
    setSize(pixelSize);
    FT_Face f = face(face_);
    // Embedded bitmaps are passed over so that a scalable glyph arrives as an outline, which the
    // bold step needs.
    if (FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (bold && f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The stroke grows by a 24th of the em. At 48 pixels the em is 3072 units, so strength is
        // 128, or 2 pixels. This must come before rendering, which turns the outline into a
        // bitmap.
        FT_Pos strength = FT_MulFix(f->units_per_EM, f->size->metrics.y_scale) / 24;
        FT_Outline_Embolden(&f->glyph->outline, strength);
        // The advance grows by the same amount, so that thicker letters do not run into each
        // other.
        f->glyph->metrics.horiAdvance += strength;
        f->glyph->advance.x += strength;
    }
    if (render && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    return true;
}

// Measures without rendering, so measuring text takes no atlas space. A glyph already in the atlas
// supplies its own numbers. One that fails to load is cached with the default metrics.
const GlyphMetrics& FontFace::metrics(char32_t codepoint, int pixelSize, bool bold) {
    auto key = std::make_tuple(codepoint, pixelSize, bold);
    if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
    const std::uint32_t index = glyphIndex(codepoint);
    if (const AtlasGlyph* g = atlas_.find({id_, index, pixelSize, bold}))
        return metrics_[key] = GlyphMetrics{g->advance, g->left, g->top, g->width, g->height};
    GlyphMetrics m;
    if (load(index, pixelSize, bold, false)) {
        const FT_Glyph_Metrics& gm = face(face_)->glyph->metrics;
        m.advance = fromPixels26(face(face_)->glyph->advance.x);
        // Left rounds down and top rounds up to whole pixels: a left bearing of 100 units is 1.56
        // pixels and gives 1, while a top bearing of 100 gives 2.
        m.left = static_cast<int>(std::floor(fromPixels26(gm.horiBearingX)));
        m.top = static_cast<int>(std::ceil(fromPixels26(gm.horiBearingY)));
        m.width = static_cast<int>(std::ceil(fromPixels26(gm.width)));
        m.height = static_cast<int>(std::ceil(fromPixels26(gm.height)));
    }
    return metrics_[key] = m;
}

const AtlasGlyph& FontFace::glyph(char32_t codepoint, int pixelSize, bool bold) {
    const AtlasGlyph& g = glyphAt(glyphIndex(codepoint), pixelSize, bold);
    // The rendered bitmap's numbers replace measured ones, so later calls to metrics() agree with
    // what is drawn.
    metrics_[std::make_tuple(codepoint, pixelSize, bold)] = GlyphMetrics{g.advance, g.left, g.top, g.width, g.height};
    return g;
}

// Takes a glyph index, such as shaping yields, or an id from composite(), instead of a character.
const AtlasGlyph& FontFace::glyphAt(std::uint32_t glyph, int pixelSize, bool bold) {
    GlyphAtlas::Key key{id_, glyph, pixelSize, bold};
    if (const AtlasGlyph* g = atlas_.find(key)) return *g;
    return rasterise(key);
}

const AtlasGlyph& FontFace::rasterise(const GlyphAtlas::Key& key) {
    const auto [id, glyph, pixelSize, bold] = key;
    if (!(glyph & compositeBit)) {
        // A failed load still goes into the atlas, as an empty entry, so callers get a valid
        // reference.
        if (!load(glyph, pixelSize, bold, true)) return atlas_.add(key, nullptr, 0, 0, 0, 0, 0, 0);
        FT_GlyphSlot slot = face(face_)->glyph;
        const FT_Bitmap& b = slot->bitmap;
        // The pitch is passed along with the width because FreeType's rows may be padded.
        return atlas_.add(key, b.buffer, static_cast<int>(b.width), static_cast<int>(b.rows), b.pitch, slot->bitmap_left, slot->bitmap_top,
                          fromPixels26(slot->advance.x));
    }
    // A composite: its parts rendered one by one and laid over each other (the darker pixel wins).
    auto it = composites_.find(glyph);
    // The parts may have been dropped by trim() since the id was given out.
    if (it == composites_.end()) return atlas_.add(key, nullptr, 0, 0, 0, 0, 0, 0);
    struct Part { std::vector<std::uint8_t> pixels; int left, top, width, height; };
    std::vector<Part> parts;
    // The bounds start inside out, so the first part sets all four. A part with top 10 and height
    // 12 spans from 10 down to -2.
    int minX = 1 << 20, maxX = -(1 << 20), minY = 1 << 20, maxY = -(1 << 20);  // y up
    for (const GlyphPart& p : it->second) {
        if (!load(p.glyph, pixelSize, bold, true)) continue;
        FT_GlyphSlot slot = face(face_)->glyph;
        const FT_Bitmap& b = slot->bitmap;
        // The pixels are copied out because loading the next part overwrites the slot.
        Part part{{}, slot->bitmap_left + p.dx, slot->bitmap_top + p.dy, static_cast<int>(b.width), static_cast<int>(b.rows)};
        // Parts without pixels, such as spaces, are left out and do not stretch the bounds.
        if (part.width <= 0 || part.height <= 0 || part.width > 4096 || part.height > 4096) continue;
        part.pixels.resize(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height));
        for (int y = 0; y < part.height; ++y)
            std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch, part.width, part.pixels.begin() + static_cast<std::ptrdiff_t>(y) * part.width);
        minX = std::min(minX, part.left), maxX = std::max(maxX, part.left + part.width);
        maxY = std::max(maxY, part.top), minY = std::min(minY, part.top - part.height);
        parts.push_back(std::move(part));
    }
    // Part offsets can spread small glyphs far apart, so the joined size is checked before memory
    // is taken for it.
    if (parts.empty() || maxX - minX > 4096 || maxY - minY > 4096) return atlas_.add(key, nullptr, 0, 0, 0, 0, 0, 0);
    const int w = maxX - minX, h = maxY - minY;
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (const Part& part : parts)
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x) {
                // Rows run downwards from maxY. With maxY 12 and minX -1, a part with top 10 and
                // left 2 starts at row 2, column 3.
                std::uint8_t& to = bitmap[static_cast<std::size_t>(maxY - part.top + y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(part.left - minX + x)];
                to = std::max(to, part.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(part.width) + static_cast<std::size_t>(x)]);
            }
    return atlas_.add(key, bitmap.data(), w, h, w, minX, maxY, 0);
}

// The platform's fonts in fontconfig's order for sans-serif text, each with the characters it has.
struct FontLibrary::SystemFonts {
    struct Entry {
        std::string file;
        int index = 0;
        // Belongs to the font set and is valid only as long as it. The face below is likewise
        // borrowed, from the library's faces_, and stays null until the font is first needed.
        FcCharSet* charset = nullptr;
        FontFace* face = nullptr;
        bool failed = false;
    };
    FcConfig* config = nullptr;
    FcFontSet* set = nullptr;
    std::vector<Entry> fonts;

    SystemFonts() {
        config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Fontconfig expects both substitutions before a sort or match; they apply the user's
        // configuration and fill in unset properties.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The FcTrue asks fontconfig to trim fonts that add no characters to those ahead of them,
        // which shortens the fallback search.
        set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        if (!set) return;
        for (int i = 0; i < set->nfont; ++i) {
            Entry e;
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &e.charset) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &e.index);
            e.file = reinterpret_cast<const char*>(file);
            fonts.push_back(std::move(e));
        }
    }
    ~SystemFonts() {
        if (set) FcFontSetDestroy(set);
        if (config) FcConfigDestroy(config);
    }
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // The file and face index of the installed font of family `name`, or empty.
    std::optional<std::pair<std::string, int>> named(const std::string& name) const {
        if (!config) return std::nullopt;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
        if (!pattern) return std::nullopt;
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Fontconfig answers with its closest font even when the family is not installed, so the
        // result counts only if one of its family names equals the request, ignoring case.
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return std::nullopt;
        std::optional<std::pair<std::string, int>> found;
        FcChar8 *family = nullptr, *file = nullptr;
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (int k = 0; FcPatternGetString(match, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
            if (lower(reinterpret_cast<const char*>(family)) != lower(name)) continue;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The file string belongs to the match, so it is copied before the pattern is
                // destroyed.
                found = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
            }
            break;
        }
        FcPatternDestroy(match);
        return found;
    }
};

namespace {

// Goes by the extension alone, in either case; whether the content is a font shows only on
// loading.
bool isFontFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

FontLibrary::Options packageOptions(const std::string& folder) {
    FontLibrary::Options o;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && isFontFile(entry.path())) files.push_back(entry.path().string());
    // Directory order is unspecified, and fallbackFor() takes the first font that fits, so sorting
    // keeps the choice the same from run to run.
    std::sort(files.begin(), files.end());
    o.defaults = {folder + "/default.ttf", folder + "/default.otf", FontLibrary::SystemDefault};
    o.packageFonts = files;
    return o;
}

}  // namespace

FontLibrary::FontLibrary(Engine& engine) : FontLibrary(packageOptions(engine.application.dataPath + "/StreamingAssets/fonts")) {
    // Lets font() resolve relative names against the package's folder.
    packageRoot_ = engine.application.dataPath + "/StreamingAssets";
}

FontLibrary::FontLibrary(std::vector<std::string> defaultCandidates, int atlasSize)
    : FontLibrary(Options{std::move(defaultCandidates), {}, true, atlasSize, 4096}) {}

std::vector<std::string> FontLibrary::platformFontFolders() {
#if defined(__ANDROID__)
    return {"/system/fonts"};
#else
    return {};
#endif
}

FontLibrary::FontLibrary(Options options)
    : defaults_(std::move(options.defaults)),
      packageFonts_(std::move(options.packageFonts)),
      systemFolders_(std::move(options.systemFolders)),
      systemFallback_(options.systemFallback),
      atlas_(options.atlasSize, options.maxAtlasSize) {
    FT_Library library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&library)) throw FontError("cannot start FreeType (error " + std::to_string(e) + ")");
    // Each face holds a copy of this pointer, so FreeType shuts down only after the last face is
    // gone.
    library_ = std::shared_ptr<void>(library, [](void* p) { FT_Done_FreeType(static_cast<FT_Library>(p)); });
}

FontLibrary::~FontLibrary() {
    // Faces go first, while the atlas they refer to still exists.
    faces_.clear();
    system_.reset();
}

// A broken package font is tried again for every new character that needs a fallback; without this
// check each try would log the same error.
void FontLibrary::reportOnce(const std::string& message) {
    if (std::find(reported_.begin(), reported_.end(), message) != reported_.end()) return;
    reported_.push_back(message);
    Log::error(message);
}

void* FontLibrary::shapingBuffer() {
    if (!buffer_) buffer_ = std::shared_ptr<void>(hb_buffer_create(), [](void* b) { hb_buffer_destroy(static_cast<hb_buffer_t*>(b)); });
    return buffer_.get();
}

void FontLibrary::beginLayout() {
    atlas_.beginPass();
    // Only remembered choices are lost here; the faces stay in faces_ and are found again.
    if (fallbacks_.size() > cacheLimit) fallbacks_.clear();
    for (auto& [name, face] : faces_) face->trim();
}

FontFace& FontLibrary::load(const std::string& path, int index, std::shared_ptr<const std::vector<std::uint8_t>> data) {
    // The newline prefix keeps fonts read from bytes apart from files of the same name. Face 2 of
    // "a.ttc" gets the key "a.ttc#2", while face 0 uses the bare path.
    std::string key = (data ? "\n" : "") + (index == 0 ? path : path + "#" + std::to_string(index));
    if (auto it = faces_.find(key); it != faces_.end()) return *it->second;
    // The face is built before the map is touched, so a font that throws leaves no empty entry.
    // Its id is the number of faces so far and keeps its glyphs apart in the shared atlas.
    std::unique_ptr<FontFace> loaded(new FontFace(library_, path, index, static_cast<int>(faces_.size()), atlas_, std::move(data)));
    return *(faces_[key] = std::move(loaded));
}

// Reading the same bytes again under a name returns the face already there; other bytes under that
// name throw, since the existing face may be in use.
FontFace& FontLibrary::addFont(const std::string& name, std::vector<std::uint8_t> bytes) {
    if (name.empty()) throw FontError("a font read from bytes needs a name");
    auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::string key = "\n" + name;
    if (auto it = faces_.find(key); it != faces_.end() && *it->second->data_ != *data)
        throw FontError("cannot load font " + name + ": another font was read under that name");
    FontFace& face = load(name, 0, std::move(data));
    named_[name] = &face;
    return face;
}

void FontLibrary::setDefaultFont(std::string name) {
    defaultName_ = std::move(name);
    // The next request for the empty name resolves the default afresh.
    default_ = nullptr;
}

// Package fonts come first, in order, then the platform's. Returns null when no font has the
// character.
FontFace* FontLibrary::fallbackFor(char32_t codepoint) {
    for (const auto& file : packageFonts_) {
        try {
            FontFace& f = load(file, 0);
            if (f.has(codepoint)) return &f;
        } catch (const FontError& e) {
            reportOnce(e.what());
        }
    }
    if (!systemFallback_) return nullptr;
    // Where folders are given they replace fontconfig altogether.
    if (!systemFolders_.empty()) return folderFallbackFor(codepoint);
    if (!system_) system_ = std::make_unique<SystemFonts>();
    for (auto& entry : system_->fonts) {
        // The character set is known without opening the file, so only fonts that claim the
        // character are loaded.
        if (entry.failed || !FcCharSetHasChar(entry.charset, codepoint)) continue;
        if (!entry.face) {
            try {
                entry.face = &load(entry.file, entry.index);
            } catch (const FontError&) {
                entry.failed = true;
                continue;
            }
        }
        // The opened face has the last word, as fontconfig's set and the font's own character map
        // may differ.
        if (entry.face->has(codepoint)) return entry.face;
    }
    return nullptr;
}

FontFace* FontLibrary::folderFallbackFor(char32_t codepoint) {
    if (!folderFontsRead_) {
        // Set before reading, so the folders are listed only once, even if nothing is found.
        folderFontsRead_ = true;
        for (const auto& folder : systemFolders_) {
            std::vector<std::string> files;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (entry.is_regular_file(ec) && isFontFile(entry.path())) files.push_back(entry.path().string());
            std::sort(files.begin(), files.end());
            folderFonts_.insert(folderFonts_.end(), files.begin(), files.end());
        }
    }
    for (const auto& file : folderFonts_) {
        if (std::find(failedFiles_.begin(), failedFiles_.end(), file) != failedFiles_.end()) continue;
        try {
            FontFace& f = load(file, 0);
            if (f.has(codepoint)) return &f;
        } catch (const FontError&) {
            failedFiles_.push_back(file);  // a file of the folder that is no font: passed over from now on
        }
    }
    return nullptr;
}

FontFace& FontLibrary::faceFor(FontFace& primary, char32_t codepoint) {
    if (codepoint < 0x20 || primary.has(codepoint)) return primary;
    // The face id fills the upper 32 bits: face 2 and U+4E00 give 0x200004E00.
    std::uint64_t key = (static_cast<std::uint64_t>(primary.id()) << 32) | codepoint;
    auto it = fallbacks_.find(key);
    if (it == fallbacks_.end()) {
        FontFace* found = fallbackFor(codepoint);
        // A failed search is remembered as the primary face, which then draws its missing-glyph
        // shape, and the search is not repeated.
        it = fallbacks_.emplace(key, found ? found : &primary).first;
    }
    return *it->second;
}

// An empty name means the default: first the name given to setDefaultFont(), then the candidates
// in order. Any other name is resolved below and throws FontError when nothing fits.
FontFace& FontLibrary::font(const std::string& name) {
    if (name.empty()) {
        if (default_) return *default_;
        if (!defaultName_.empty()) {
            try {
                // This recursion goes one level deep, because the name passed on is not empty.
                default_ = &font(defaultName_);
                return *default_;
            } catch (const FontError& e) {
                reportOnce(std::string("the package's default font: ") + e.what());
            }
        }
        std::string tried;
        for (const auto& candidate : defaults_) {
            std::error_code ec;
            if (candidate.empty() || !std::filesystem::is_regular_file(candidate, ec)) {
                tried += (tried.empty() ? "" : ", ") + candidate + " (missing)";
                continue;
            }
            try {
                default_ = &font(candidate);
                return *default_;
            } catch (const FontError& e) {
                tried += (tried.empty() ? "" : ", ") + std::string(e.what());
            }
        }
        throw FontError("no default font could be loaded: tried " + (tried.empty() ? std::string("nothing") : tried));
    }
    if (auto it = named_.find(name); it != named_.end()) return *it->second;
    FontFace* found = nullptr;
    std::error_code ec;
    // A name is tried as a file in the package first. Failing that, a name without a slash that is
    // no existing file is taken as an installed family; everything else is loaded as a path.
    if (!packageRoot_.empty() && name[0] != '/' && std::filesystem::is_regular_file(packageRoot_ + "/" + name, ec)) {
        found = &load(packageRoot_ + "/" + name, 0);
    } else if (name.find('/') == std::string::npos && !std::filesystem::exists(name, ec)) {
        if (!system_) system_ = std::make_unique<SystemFonts>();
        auto file = system_->named(name);
        if (!file) throw FontError("cannot load font " + name + ": no such file and no installed font of that family");
        found = &load(file->first, file->second);
    } else {
        found = &load(name, 0);
    }
    // Past the limit names are resolved again each time, but load() still finds the same face by
    // its path.
    if (named_.size() < cacheLimit) named_[name] = found;
    return *found;
}

std::shared_ptr<Font> Font::load(FontLibrary& fonts, const std::string& name) {
    // The empty name would otherwise quietly give the default font.
    if (name.empty()) throw FontError("a font needs a name (a file or an installed family)");
    return std::shared_ptr<Font>(new Font(name, fonts.font(name), fonts.alive_));
}

std::shared_ptr<Font> Font::fromBytes(FontLibrary& fonts, const std::string& name, std::vector<std::uint8_t> bytes) {
    FontFace& face = fonts.addFont(name, std::move(bytes));
    return std::shared_ptr<Font>(new Font(name, face, fonts.alive_));
}

bool Font::hasCharacters(const std::string& text) const {
    // The face belongs to the library, so this check has to come before face_ is used.
    if (alive_.expired()) throw FontError("font " + name_ + " belongs to fonts that are gone");
    // Asks this face alone, without fallbacks; empty text gives true.
    for (char32_t c : decodeUtf8(text))
        if (!face_->has(c)) return false;
    return true;
}

}  // namespace tw
