#pragma once
// Texture2D: a texture's texels on the CPU, ready for a renderer to upload. Rows run bottom to
// top, texels left to right, `bytesPerTexel` bytes each (Alpha8: one alpha byte; RGBA32: four).
// Writes change the CPU copy only; Apply marks it for upload by bumping `revision`, which the
// renderer compares with the revision it last uploaded. A plain value owned by whoever made it;
// materials share it through shared_ptr.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

enum class TextureFormat { Alpha8, RGBA32 };

class Texture2D {
public:
    static constexpr int MaxSide = 16384;

    // Throws std::invalid_argument for a side below 0 or above MaxSide.
    Texture2D(int width, int height, TextureFormat format, bool mipmaps, std::string name = {})
        : name(std::move(name)), width_(width), height_(height), format_(format), mipmaps_(mipmaps) {
        if (width < 0 || height < 0 || width > MaxSide || height > MaxSide)
            throw std::invalid_argument("Texture2D " + this->name + ": size " + std::to_string(width) + " x " +
                                        std::to_string(height) + " is outside 0.." + std::to_string(MaxSide));
        texels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerTexel(), 0);
    }

    std::string name;
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    bool mipmaps() const { return mipmaps_; }
    std::size_t bytesPerTexel() const { return format_ == TextureFormat::Alpha8 ? 1 : 4; }
    const std::vector<std::uint8_t>& texels() const { return texels_; }
    std::vector<std::uint8_t>& texels() { return texels_; }
    // The first byte of texel (x, y); the caller keeps x and y inside the texture.
    std::uint8_t* at(int x, int y) {
        return texels_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * bytesPerTexel();
    }
    std::uint8_t alphaAt(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * bytesPerTexel();
        return texels_[format_ == TextureFormat::Alpha8 ? i : i + 3];
    }
    void Apply() { ++revision_; }
    std::uint64_t revision() const { return revision_; }

private:
    int width_, height_;
    TextureFormat format_;
    bool mipmaps_;
    std::vector<std::uint8_t> texels_;
    std::uint64_t revision_ = 0;
};

}  // namespace tw
