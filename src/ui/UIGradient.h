#pragma once
// UIGradient: a mesh effect that recolours every vertex of its object's graphic from a colour
// gradient, bottom (0) to top (1) for Vertical or left to right for Horizontal, shifted back by
// Offset: a vertex takes the gradient at (coordinate - smallest) / (largest - smallest) - Offset,
// rounded to 8-bit channels. The graphic's own vertex colours are discarded. A mesh whose vertices
// all share the coordinate takes the gradient at -Offset. Inactive, or on an empty mesh, it does
// nothing. `vertexList` is scratch space reused between rebuilds.
#include <vector>

#include "platform/engine/Gradient.h"
#include "platform/uikit/Graphic.h"

namespace tw {

class UIGradient : public MeshEffect {
public:
    enum class Type { Vertical = 0, Horizontal = 1 };

    Type GradientType = Type::Vertical;
    float Offset = 0;
    Gradient gradient;
    std::vector<UiVertex> vertexList;

    void ModifyMesh(UiMesh& mesh) override;
    std::size_t settingsKey() const override;
};

}  // namespace tw
