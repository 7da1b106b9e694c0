#include "platform/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace tw {
namespace {

FT_Library lib(const std::shared_ptr<void>& p) { return static_cast<FT_Library>(p.get()); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }
float fromPixels26(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

}  // namespace

FontFace::FontFace(std::shared_ptr<void> library, std::string path, int id, GlyphAtlas& atlas)
    : library_(std::move(library)), path_(std::move(path)), id_(id), atlas_(atlas) {
    FT_Face f = nullptr;
    if (FT_Error e = FT_New_Face(lib(library_), path_.c_str(), 0, &f))
        throw FontError("cannot load font " + path_ + ": FreeType error " + std::to_string(e) + (e == 1 ? " (cannot open the file)" : e == 2 ? " (unknown file format)" : ""));
    face_ = f;
    if (!FT_IS_SCALABLE(f)) {
        FT_Done_Face(f);
        face_ = nullptr;
        throw FontError("cannot load font " + path_ + ": not a scalable font");
    }
}

FontFace::~FontFace() {
    if (face_) FT_Done_Face(face(face_));
}

void FontFace::setSize(int pixelSize) {
    if (pixelSize == currentSize_) return;
    FT_Set_Pixel_Sizes(face(face_), 0, static_cast<FT_UInt>(std::clamp(pixelSize, 1, 1000)));
    currentSize_ = pixelSize;
}

LineMetrics FontFace::line(int pixelSize) {
    setSize(pixelSize);
    const FT_Size_Metrics& m = face(face_)->size->metrics;
    return {fromPixels26(m.ascender), fromPixels26(m.descender), fromPixels26(m.height)};
}

bool FontFace::load(char32_t codepoint, int pixelSize, bool bold, bool render) {
    setSize(pixelSize);
    FT_Face f = face(face_);
    if (FT_Load_Char(f, codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (bold && f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Pos strength = FT_MulFix(f->units_per_EM, f->size->metrics.y_scale) / 24;
        FT_Outline_Embolden(&f->glyph->outline, strength);
        f->glyph->metrics.horiAdvance += strength;
        f->glyph->advance.x += strength;
    }
    if (render && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    return true;
}

const GlyphMetrics& FontFace::metrics(char32_t codepoint, int pixelSize, bool bold) {
    auto key = std::make_tuple(codepoint, pixelSize, bold);
    if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
    if (const AtlasGlyph* g = atlas_.find({id_, codepoint, pixelSize, bold}))
        return metrics_[key] = GlyphMetrics{g->advance, g->left, g->top, g->width, g->height};
    GlyphMetrics m;
    if (load(codepoint, pixelSize, bold, false)) {
        const FT_Glyph_Metrics& gm = face(face_)->glyph->metrics;
        m.advance = fromPixels26(face(face_)->glyph->advance.x);
        m.left = static_cast<int>(std::floor(fromPixels26(gm.horiBearingX)));
        m.top = static_cast<int>(std::ceil(fromPixels26(gm.horiBearingY)));
        m.width = static_cast<int>(std::ceil(fromPixels26(gm.width)));
        m.height = static_cast<int>(std::ceil(fromPixels26(gm.height)));
    }
    return metrics_[key] = m;
}

const AtlasGlyph& FontFace::glyph(char32_t codepoint, int pixelSize, bool bold) {
    GlyphAtlas::Key key{id_, codepoint, pixelSize, bold};
    if (const AtlasGlyph* g = atlas_.find(key)) return *g;
    if (!load(codepoint, pixelSize, bold, true)) return atlas_.add(key, nullptr, 0, 0, 0, 0, 0, 0);
    FT_GlyphSlot slot = face(face_)->glyph;
    const FT_Bitmap& b = slot->bitmap;
    const AtlasGlyph& g = atlas_.add(key, b.buffer, static_cast<int>(b.width), static_cast<int>(b.rows), b.pitch, slot->bitmap_left,
                                     slot->bitmap_top, fromPixels26(slot->advance.x));
    metrics_[std::make_tuple(codepoint, pixelSize, bold)] = GlyphMetrics{g.advance, g.left, g.top, g.width, g.height};
    return g;
}

FontLibrary::FontLibrary(Engine& engine)
    : FontLibrary({engine.application.dataPath + "/StreamingAssets/fonts/default.ttf", SystemDefault}) {}

FontLibrary::FontLibrary(std::vector<std::string> defaultCandidates, int atlasSize)
    : defaults_(std::move(defaultCandidates)), atlas_(atlasSize) {
    FT_Library library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&library)) throw FontError("cannot start FreeType (error " + std::to_string(e) + ")");
    library_ = std::shared_ptr<void>(library, [](void* p) { FT_Done_FreeType(static_cast<FT_Library>(p)); });
}

FontLibrary::~FontLibrary() = default;

void FontLibrary::reportOnce(const std::string& message) {
    if (std::find(reported_.begin(), reported_.end(), message) != reported_.end()) return;
    reported_.push_back(message);
    Log::error(message);
}

FontFace& FontLibrary::font(const std::string& name) {
    if (name.empty()) {
        if (default_) return *default_;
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
    if (auto it = faces_.find(name); it != faces_.end()) return *it->second;
    std::unique_ptr<FontFace> loaded(new FontFace(library_, name, static_cast<int>(faces_.size()), atlas_));
    return *(faces_[name] = std::move(loaded));
}

}  // namespace tw
