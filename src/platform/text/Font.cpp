#include "platform/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace tw {
namespace {

FT_Library lib(const std::shared_ptr<void>& p) { return static_cast<FT_Library>(p.get()); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }
float fromPixels26(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

}  // namespace

FontFace::FontFace(std::shared_ptr<void> library, std::string path, int index, int id, GlyphAtlas& atlas)
    : library_(std::move(library)), path_(std::move(path)), id_(id), atlas_(atlas) {
    FT_Face f = nullptr;
    if (FT_Error e = FT_New_Face(lib(library_), path_.c_str(), index, &f))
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

bool FontFace::has(char32_t codepoint) const { return FT_Get_Char_Index(face(face_), codepoint) != 0; }

void FontFace::trim() {
    if (metrics_.size() > FontLibrary::cacheLimit) metrics_.clear();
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

// The platform's fonts in fontconfig's order for sans-serif text, each with the characters it has.
struct FontLibrary::SystemFonts {
    struct Entry {
        std::string file;
        int index = 0;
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
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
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
                found = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
            }
            break;
        }
        FcPatternDestroy(match);
        return found;
    }
};

namespace {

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
    std::sort(files.begin(), files.end());
    o.defaults = {folder + "/default.ttf", folder + "/default.otf", FontLibrary::SystemDefault};
    o.packageFonts = files;
    return o;
}

}  // namespace

FontLibrary::FontLibrary(Engine& engine) : FontLibrary(packageOptions(engine.application.dataPath + "/StreamingAssets/fonts")) {
    packageRoot_ = engine.application.dataPath + "/StreamingAssets";
}

FontLibrary::FontLibrary(std::vector<std::string> defaultCandidates, int atlasSize)
    : FontLibrary(Options{std::move(defaultCandidates), {}, true, atlasSize, 4096}) {}

FontLibrary::FontLibrary(Options options)
    : defaults_(std::move(options.defaults)),
      packageFonts_(std::move(options.packageFonts)),
      systemFallback_(options.systemFallback),
      atlas_(options.atlasSize, options.maxAtlasSize) {
    FT_Library library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&library)) throw FontError("cannot start FreeType (error " + std::to_string(e) + ")");
    library_ = std::shared_ptr<void>(library, [](void* p) { FT_Done_FreeType(static_cast<FT_Library>(p)); });
}

FontLibrary::~FontLibrary() {
    faces_.clear();
    system_.reset();
}

void FontLibrary::reportOnce(const std::string& message) {
    if (std::find(reported_.begin(), reported_.end(), message) != reported_.end()) return;
    reported_.push_back(message);
    Log::error(message);
}

void FontLibrary::beginLayout() {
    atlas_.beginPass();
    if (fallbacks_.size() > cacheLimit) fallbacks_.clear();
    for (auto& [name, face] : faces_) face->trim();
}

FontFace& FontLibrary::load(const std::string& path, int index) {
    std::string key = index == 0 ? path : path + "#" + std::to_string(index);
    if (auto it = faces_.find(key); it != faces_.end()) return *it->second;
    std::unique_ptr<FontFace> loaded(new FontFace(library_, path, index, static_cast<int>(faces_.size()), atlas_));
    return *(faces_[key] = std::move(loaded));
}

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
    if (!system_) system_ = std::make_unique<SystemFonts>();
    for (auto& entry : system_->fonts) {
        if (entry.failed || !FcCharSetHasChar(entry.charset, codepoint)) continue;
        if (!entry.face) {
            try {
                entry.face = &load(entry.file, entry.index);
            } catch (const FontError&) {
                entry.failed = true;
                continue;
            }
        }
        if (entry.face->has(codepoint)) return entry.face;
    }
    return nullptr;
}

FontFace& FontLibrary::faceFor(FontFace& primary, char32_t codepoint) {
    if (codepoint < 0x20 || primary.has(codepoint)) return primary;
    std::uint64_t key = (static_cast<std::uint64_t>(primary.id()) << 32) | codepoint;
    auto it = fallbacks_.find(key);
    if (it == fallbacks_.end()) {
        FontFace* found = fallbackFor(codepoint);
        it = fallbacks_.emplace(key, found ? found : &primary).first;
    }
    return *it->second;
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
    if (auto it = named_.find(name); it != named_.end()) return *it->second;
    FontFace* found = nullptr;
    std::error_code ec;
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
    if (named_.size() < cacheLimit) named_[name] = found;
    return *found;
}

}  // namespace tw
