#pragma once
// GpuTextureCache: the GL copies of Texture2D assets. A texture is uploaded the first time it is
// drawn and again after its version changes (Texture2D::Apply); the copy is freed at the next
// prune() once no one holds the asset any more. The cache owns the GL textures; it borrows the
// context, which must outlive it. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/graphics/RenderAssets.h"
#include "platform/gpu/Texture.h"

namespace tw {

class GpuTextureCache {
public:
    explicit GpuTextureCache(const GlContext& context) : context_(context) {}
    // The GL texture showing `texture`'s current pixels, with its filter and wrap modes; nullptr
    // for a null texture or one the driver cannot hold (logged once).
    std::shared_ptr<const Texture> get(const std::shared_ptr<Texture2D>& texture);
    // Frees the copies of textures that are gone.
    void prune();
    // Trilinear textures are mipmapped; they draw from mip level `level` on (QualitySettings'
    // masterTextureLimit), or their last level when they have fewer.
    void setMipBaseLevel(int level) { mipBase_ = level; }
    std::size_t size() const { return entries_.size(); }
    std::uint64_t uploads() const { return uploads_; }

private:
    std::shared_ptr<const Texture> upload(const std::shared_ptr<Texture2D>& texture);
    struct Entry {
        std::weak_ptr<Texture2D> asset;
        std::uint64_t version = 0;
        FilterMode filter = FilterMode::Bilinear;
        TextureWrapMode wrap = TextureWrapMode::Clamp;
        int mipBase = -1;  // the base level set on a mipmapped copy; -1: not mipmapped yet
        std::shared_ptr<Texture> texture;
    };
    void applyMipmaps(Entry& e, bool pixelsChanged) const;
    const GlContext& context_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t uploads_ = 0;
    std::unordered_set<std::uint64_t> reported_;
    int mipBase_ = 0;
};

}  // namespace tw
