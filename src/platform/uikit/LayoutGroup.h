#pragma once
// Layout groups place the UI children of their object without computed coordinates: a
// HorizontalLayoutGroup in a row, a VerticalLayoutGroup in a column, a GridLayoutGroup in cells,
// each inside the object's rectangle less its padding, with spacing between children and the
// block aligned by childAlignment. A ContentSizeFitter sizes its object's rectangle to what its
// content needs: the layout group on the object, or else its text.
//
// A group takes its children's rectangles over: their anchors go to the parent's top-left corner
// and their sizes and positions are set (pivots are kept). Children that are inactive, have no
// UiRect or carry a LayoutElement with ignoreLayout take no place; a LayoutElement's preferred
// width or height (when not negative) stands for the child's own.
//
// Layout runs in LateUpdate, and only when something it depends on changed: the scene's structure,
// any UI rectangle, the screen, the group's own settings or the texts it measures. It writes only
// the values that differ, so a frame in which nothing changed stays free for the UI pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/StoredValue.h"
#include "platform/text/TextGenerator.h"
#include "platform/uikit/UiRect.h"

namespace tw {

// Inner margins of a layout, in UI units.
struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const RectOffset&) const = default;
};

// Paddings are authored as [left, right, top, bottom].
template <>
struct StoredValue<RectOffset> {
    static std::string form() { return "[left, right, top, bottom]"; }
    static RectOffset decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || j.size() != 4) throw StoredObjectError("expected [left, right, top, bottom]");
        auto at = [&](std::size_t i) { return StoredValue<int>::decode(j[i], ids); };
        return {at(0), at(1), at(2), at(3)};
    }
};

// What one child tells the group it lies in.
class LayoutElement : public SceneComponent {
public:
    bool ignoreLayout = false;
    float preferredWidth = -1, preferredHeight = -1;  // negative: the content's own
};

// The size a UI object's content asks for: its LayoutElement's preferred sizes where given, else its
// enabled layout group's, or else its text's, or else its rectangle's own.
Vec2 preferredSizeOf(const SceneObject& object);

// What a layout last saw; a layout runs again only when the key changes.
struct LayoutKey {
    std::uint64_t structure = ~0ull, layout = ~0ull;
    int screenW = -1, screenH = -1;
    std::size_t settings = 0;
    bool operator==(const LayoutKey&) const = default;
};

// The parts whose values a layout measures besides rectangles (texts and layout elements, at any
// depth of groups), found again only when the scene's structure changes, and a digest of their
// values: what an unchanged frame costs a layout is this digest.
class MeasuredParts {
public:
    std::size_t digest(const SceneObject& root);

private:
    void collect(const SceneObject& o, int depth);
    std::uint64_t structure_ = ~0ull;
    std::vector<std::pair<Ref<SceneComponent>, bool>> parts_;  // a part and whether it is a Text
};

class LayoutGroup : public SceneComponent {
public:
    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    void LateUpdate() override;
    // Lays the children out now.
    void layOutNow();
    // The size the children and the padding take (the base: the rectangle's own).
    virtual Vec2 preferredSize() const;

protected:
    // The children that take a place, in hierarchy order.
    std::vector<UiRect*> layoutChildren() const;
    virtual void layOut(Vec2) {}
    // A digest of the settings and of whatever else layOut reads besides rectangles.
    virtual std::size_t settingsKey();
    // Places a child by its top-left corner at `at` (from the parent's top-left, y down) with `size`.
    static void place(UiRect& child, Vec2 at, Vec2 size);
    // The alignment's share of free space on each axis: 0 left/top, 0.5 middle, 1 right/bottom.
    Vec2 alignment() const;

private:
    LayoutKey seen_;
    MeasuredParts measured_;
};

// Children in a row (Horizontal) or a column (Vertical). With childControlWidth or -Height the group
// sets the children's sizes on that axis to their preferred sizes, else it keeps them; with
// childForceExpand the children (when controlled) or their slots (otherwise) share the free space
// along the row, and controlled children fill the height across it.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childControlWidth = false, childControlHeight = false;
    bool childForceExpandWidth = false, childForceExpandHeight = false;
    // A row for axis 0, a column for 1.
    explicit HorizontalOrVerticalLayoutGroup(int axis = 0) : axis_(axis) {}
    Vec2 preferredSize() const override;

protected:
    void layOut(Vec2 size) override;
    std::size_t settingsKey() override;

private:
    // Each child's size before any expansion.
    std::vector<Vec2> childSizes(const std::vector<UiRect*>& children) const;
    int axis_;  // 0: a row, 1: a column
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(0) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(1) {}
};

// Children in cells of cellSize, filled row by row from the top-left: as many columns as fit the
// width (Flexible), constraintCount columns (FixedColumnCount) or constraintCount rows
// (FixedRowCount).
class GridLayoutGroup : public LayoutGroup {
public:
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
    static constexpr int MaxConstraintCount = 10000;
    Vec2 spacing{};
    Constraint constraint = Constraint::Flexible;

    Vec2 cellSize() const { return cellSize_; }
    // Throws std::invalid_argument for a size that is not positive.
    void setCellSize(Vec2 size);
    int constraintCount() const { return constraintCount_; }
    // Throws std::invalid_argument outside 1..MaxConstraintCount.
    void setConstraintCount(int count);
    Vec2 preferredSize() const override;

protected:
    void layOut(Vec2 size) override;
    std::size_t settingsKey() override;

private:
    // Columns and rows for `count` children in a rectangle `width` wide.
    std::pair<int, int> grid(int count, float width) const;
    Vec2 cellSize_{100, 100};
    int constraintCount_ = 2;
};

class ContentSizeFitter : public SceneComponent {
public:
    enum class FitMode { Unconstrained = 0, PreferredSize = 2 };
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;
    void LateUpdate() override;
    void fitNow();

private:
    LayoutKey seen_;
    MeasuredParts measured_;
};

}  // namespace tw
