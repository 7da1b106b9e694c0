/*
 * Keeps one GL copy per texture id and brings it up to date at the moment it is asked for. get()
 * passes the asset to upload(), which compares it with what the entry recorded last time and
 * rebuilds the copy, refills it or leaves it alone, then settles mipmaps and wrap mode. Errors
 * stop at get(), which drops the entry and answers nullptr.
 */
#include "platform/gpu/GpuTextureCache.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/engine/Log.h"
#include "platform/graphics/RenderError.h"

namespace tw {

std::shared_ptr<const Texture> GpuTextureCache::get(const std::shared_ptr<Texture2D>& texture) {
    if (!texture) return nullptr;
    try {
        return upload(texture);
    } catch (const RenderError& error) {
        // One texture the driver refuses (too large for it, say) is reported once and drawn as
        // nothing; everything else goes on drawing.
        entries_.erase(texture->id());
        // insert().second is true only for an id not seen before. The entry was erased, so the
        // upload is tried again at the next get(), but the log stays at one line.
        if (reported_.insert(texture->id()).second)
            Log::error("texture " + (texture->name.empty() ? std::to_string(texture->id()) : texture->name) + " cannot be drawn: " + error.what());
        return nullptr;
    }
}

std::shared_ptr<const Texture> GpuTextureCache::upload(const std::shared_ptr<Texture2D>& texture) {
    // Creates an empty entry for a new id. Should the upload throw, get() erases it again.
    Entry& e = entries_[texture->id()];
    bool sameSize = e.texture && e.texture->width() == texture->width() && e.texture->height() == texture->height();
    // Filtering is chosen when the Texture is made, so a changed filter mode needs a new one just
    // as a changed size does.
    if (!e.texture || !sameSize || e.filter != texture->filterMode) {
        e.texture = std::make_shared<Texture>(context_, texture->pixels(), texture->filterMode != FilterMode::Point);
        e.asset = texture;
        e.version = texture->version();
        e.filter = texture->filterMode;
        e.wrap = TextureWrapMode::Clamp;
        // No real base level equals -1, so the new copy counts as not mipmapped.
        e.mipBase = -1;
        ++uploads_;
        applyMipmaps(e, true);
    } else if (e.version != texture->version()) {
        e.texture->upload(texture->pixels());
        e.version = texture->version();
        ++uploads_;
        applyMipmaps(e, true);
    } else {
        applyMipmaps(e, false);
    }
    if (e.wrap != texture->wrapMode) {
        e.wrap = texture->wrapMode;
        GLint mode = e.wrap == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glBindTexture(GL_TEXTURE_2D, e.texture->id());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
    }
    return e.texture;
}

void GpuTextureCache::applyMipmaps(Entry& e, bool pixelsChanged) const {
    if (e.filter != FilterMode::Trilinear) return;
    int levels = 1;
    // Counts the halvings down to one pixel: 256x64 has 9 levels, 5x3 has 3 (5, 2, 1). A limit of
    // 4 on the latter is cut to level 2, its last.
    for (int side = std::max(e.texture->width(), e.texture->height()); side > 1; side /= 2) ++levels;
    const int base = std::min(mipBase_, levels - 1);
    // With the pixels unchanged, only a new limit from setMipBaseLevel leads to GL calls, and then
    // the existing levels are reused.
    if (!pixelsChanged && base == e.mipBase) return;
    glBindTexture(GL_TEXTURE_2D, e.texture->id());
    if (pixelsChanged) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
    e.mipBase = base;
}

void GpuTextureCache::prune() {
    std::erase_if(entries_, [](const auto& kv) { return kv.second.asset.expired(); });
}

}  // namespace tw
