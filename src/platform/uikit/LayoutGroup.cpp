/*
 * Measures UI content, places the children of layout groups and fits rectangles to their content.
 * Each LateUpdate condenses its inputs into a LayoutKey and stops when that equals the key stored
 * after the previous run. Otherwise a group goes through layOutNow to its subclass's layOut, which
 * takes rectangles from layoutChildren, works out their sizes and hands each to place, while a
 * fitter goes through fitNow. Measuring is recursive: preferredSizeOf may ask a nested group,
 * which may ask preferredSizeOf for its own children.
 */
#include "platform/uikit/LayoutGroup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/uikit/Graphic.h"

namespace tw {
namespace {

// The running key takes part in the sum, so the same values in another order generally give
// another key. The unsigned sums may wrap.
void mix(std::size_t& key, std::size_t value) { key ^= value + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2); }
std::size_t bitsOf(float v) { return std::hash<float>{}(v); }

// The first active and enabled group in component order wins. A disabled one counts as absent, so
// measuring falls through to the object's text or rectangle.
const LayoutGroup* groupOn(const SceneObject& o) {
    for (const auto& c : o.components())
        if (auto* g = dynamic_cast<const LayoutGroup*>(c.get()); g && g->isActiveAndEnabled()) return g;
    return nullptr;
}

const Text* textOn(const SceneObject& o) {
    for (const auto& c : o.components())
        if (auto* t = dynamic_cast<const Text*>(c.get()); t && t->isActiveAndEnabled()) return t;
    return nullptr;
}

const LayoutElement* elementOn(const SceneObject& o) {
    for (const auto& c : o.components())
        if (auto* e = dynamic_cast<const LayoutElement*>(c.get()); e && e->isActiveAndEnabled()) return e;
    return nullptr;
}

// Reads the version counters at the moment of the call, so a key taken before a layout does not
// cover what that layout writes.
LayoutKey keyNow(std::size_t settings) {
    Engine& e = Engine::current();
    return {e.structureVersion, e.uiLayoutVersion, e.screen.width, e.screen.height, settings};
}

// One axis of a vector: 0 x, 1 y.
float& ax(Vec2& v, int axis) { return axis ? v.y : v.x; }
float ax(const Vec2& v, int axis) { return axis ? v.y : v.x; }

// Replaces NaN and infinities, which would otherwise spread through the sums of every group above.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

namespace {

Vec2 contentSizeOf(const SceneObject& object) {
    if (const LayoutGroup* g = groupOn(object)) return g->preferredSize();
    if (const Text* t = textOn(object)) return {finiteOr(t->preferredWidth(), 0), finiteOr(t->preferredHeight(), 0)};
    if (auto* r = object.getComponent<UiRect>()) return r->size();
    return {};
}

}  // namespace

// Descends only through objects with an enabled group, because only there does the size depend on
// the children. The walk includes children with ignoreLayout, whose flag is itself part of the
// digest.
void MeasuredParts::collect(const SceneObject& o, int depth) {
    for (const auto& c : o.components()) {
        if (!c->isActiveAndEnabled()) continue;
        if (dynamic_cast<const Text*>(c.get())) parts_.emplace_back(Ref<SceneComponent>(c.get()), true);
        else if (dynamic_cast<const LayoutElement*>(c.get())) parts_.emplace_back(Ref<SceneComponent>(c.get()), false);
    }
    if (depth < SceneObject::MaxDepth && groupOn(o))
        for (const auto& child : o.children())
            if (child->activeSelf()) collect(*child, depth + 1);
}

// The part list is rebuilt when the structure version differs from the stored one; the values are
// hashed on every call. A text or element field that affects measuring has to be mixed in here, or
// a change to it alone may go unnoticed.
std::size_t MeasuredParts::digest(const SceneObject& root) {
    std::uint64_t structure = root.engine().structureVersion;
    if (structure != structure_) {
        structure_ = structure;
        parts_.clear();
        collect(root, 0);
    }
    std::size_t key = parts_.size();
    for (const auto& [ref, isText] : parts_) {
        SceneComponent* c = ref.get();
        // A Ref may have lost its component since the list was built.
        if (!c) continue;
        if (isText) {
            // The cast relies on the flag that collect stored beside the reference.
            const auto* t = static_cast<const Text*>(c);
            mix(key, std::hash<std::string>{}(t->text));
            mix(key, std::hash<std::string>{}(t->font));
            mix(key, static_cast<std::size_t>(t->fontSize));
            mix(key, bitsOf(t->lineSpacing));
            mix(key, static_cast<std::size_t>(t->horizontalOverflow));
        } else {
            const auto* e = static_cast<const LayoutElement*>(c);
            mix(key, static_cast<std::size_t>(e->ignoreLayout) + 1);
            mix(key, bitsOf(e->preferredWidth));
            mix(key, bitsOf(e->preferredHeight));
        }
    }
    return key;
}

// Each axis is overridden separately: a preferred width of 120 with height -1 over content of 80 x
// 30 gives 120 x 30. When both are given, the content is not measured at all, which saves a walk
// through nested groups.
Vec2 preferredSizeOf(const SceneObject& object) {
    const LayoutElement* e = elementOn(object);
    if (e && e->preferredWidth >= 0 && e->preferredHeight >= 0) return {e->preferredWidth, e->preferredHeight};
    Vec2 size = contentSizeOf(object);
    if (e && e->preferredWidth >= 0) size.x = e->preferredWidth;
    if (e && e->preferredHeight >= 0) size.y = e->preferredHeight;
    return size;
}

Vec2 LayoutGroup::preferredSize() const {
    auto* rect = sceneObject().getComponent<UiRect>();
    return rect ? rect->size() : Vec2{};
}

std::vector<UiRect*> LayoutGroup::layoutChildren() const {
    std::vector<UiRect*> out;
    for (const auto& child : sceneObject().children())
        if (child->activeSelf())
            if (auto* r = child->getComponent<UiRect>()) {
                // Since elementOn skips disabled elements, ignoreLayout has no effect while its
                // LayoutElement is disabled.
                const LayoutElement* e = elementOn(*child);
                if (!e || !e->ignoreLayout) out.push_back(r);
            }
    return out;
}

// Overrides start from this key and mix in their own settings. It is not const because the digest
// may rebuild the part list.
std::size_t LayoutGroup::settingsKey() {
    std::size_t key = 0;
    for (int v : {padding.left, padding.right, padding.top, padding.bottom}) mix(key, static_cast<std::size_t>(v));
    mix(key, static_cast<std::size_t>(childAlignment));
    mix(key, measured_.digest(sceneObject()));
    return key;
}

// Relies on TextAnchor counting in rows of three from the upper left: value 5 gives 5 % 3 = 2 and
// 5 / 3 = 1, hence (1, 0.5), right and middle.
Vec2 LayoutGroup::alignment() const {
    int a = static_cast<int>(childAlignment);
    return {static_cast<float>(a % 3) * 0.5f, static_cast<float>(a / 3) * 0.5f};
}

void LayoutGroup::place(UiRect& child, Vec2 at, Vec2 size) {
    const Vec2 corner{0, 1};
    if (child.anchorMin() != corner) child.setAnchorMin(corner);
    if (child.anchorMax() != corner) child.setAnchorMax(corner);
    if (child.sizeDelta() != size) child.setSizeDelta(size);
    Vec2 pivot = child.pivot();
    // Turns a top-left corner with y down into a pivot position with y up. For at (10, 20), size
    // (100, 40) and pivot (0.5, 0.5) this is (10 + 50, -(20 + 20)) = (60, -40).
    Vec2 position{at.x + pivot.x * size.x, -(at.y + (1 - pivot.y) * size.y)};
    if (child.anchoredPosition() != position) child.setAnchoredPosition(position);
}

void LayoutGroup::LateUpdate() {
    // The settings digest is taken once and reused for the key stored afterwards, since place
    // changes rectangles only; the version counters have to be read again.
    LayoutKey now = keyNow(settingsKey());
    if (now == seen_) return;
    layOutNow();
    // What this layout wrote is part of what it saw.
    seen_ = keyNow(now.settings);
}

// Runs regardless of seen_ and leaves it untouched, so a direct call does not stop the next
// LateUpdate from laying out again.
void LayoutGroup::layOutNow() {
    auto* rect = sceneObject().getComponent<UiRect>();
    if (!rect) return;
    layOut(rect->size());
}

std::vector<Vec2> HorizontalOrVerticalLayoutGroup::childSizes(const std::vector<UiRect*>& children) const {
    std::vector<Vec2> sizes;
    sizes.reserve(children.size());
    for (UiRect* child : children) {
        // Anchored at one point (as the group leaves them), the size is sizeDelta: no walk up the tree.
        Vec2 own = child->anchorMin() == child->anchorMax() ? child->sizeDelta() : child->size();
        // Preferred sizes, which may need a recursive measurement, are asked for only if at least
        // one axis is controlled.
        Vec2 wanted = childControlWidth || childControlHeight ? preferredSizeOf(child->sceneObject()) : own;
        sizes.push_back({childControlWidth ? wanted.x : own.x, childControlHeight ? wanted.y : own.y});
    }
    return sizes;
}

// Sums along the main axis and takes the largest child across it. A row of 50 x 20 and 30 x 40
// with spacing 10 and padding 5 on each side needs 50 + 30 + 10 + 10 = 100 by 40 + 10 = 50.
Vec2 HorizontalOrVerticalLayoutGroup::preferredSize() const {
    auto children = layoutChildren();
    auto sizes = childSizes(children);
    const int m = axis_, c = 1 - axis_;
    float along = 0, across = 0;
    for (const Vec2& s : sizes) {
        along += ax(s, m);
        across = std::max(across, ax(s, c));
    }
    // The guard matters because size() - 1 is unsigned and would wrap for an empty list.
    if (!sizes.empty()) along += spacing * static_cast<float>(sizes.size() - 1);
    Vec2 pad{static_cast<float>(padding.left + padding.right), static_cast<float>(padding.top + padding.bottom)};
    Vec2 out;
    ax(out, m) = along + ax(pad, m);
    ax(out, c) = across + ax(pad, c);
    return out;
}

void HorizontalOrVerticalLayoutGroup::layOut(Vec2 size) {
    auto children = layoutChildren();
    if (children.empty()) return;
    auto sizes = childSizes(children);
    const int m = axis_, c = 1 - axis_;
    const bool control[2] = {childControlWidth, childControlHeight};
    const bool expand[2] = {childForceExpandWidth, childForceExpandHeight};
    Vec2 inner{size.x - static_cast<float>(padding.left + padding.right), size.y - static_cast<float>(padding.top + padding.bottom)};
    const float n = static_cast<float>(children.size());
    float total = spacing * (n - 1);
    for (const Vec2& s : sizes) total += ax(s, m);
    float slotExtra = 0;
    // Only a surplus is shared out; children that overflow keep their sizes. In a row 300 wide,
    // children of 50 and 100 with spacing 10 total 160, so each share is 70. Controlled children
    // become 120 and 170 wide; otherwise their slots grow by 70 and the children stay as they are.
    if (expand[m] && ax(inner, m) > total) {
        float share = (ax(inner, m) - total) / n;
        if (control[m])
            for (Vec2& s : sizes) ax(s, m) += share;
        else
            slotExtra = share;
        // The row now fills the inner size, so the free space below comes out as zero and
        // alignment acts only inside the slots.
        total = ax(inner, m);
    }
    // Expansion across the row needs control of that axis. The floor of 0 covers padding larger
    // than the rectangle.
    if (control[c] && expand[c])
        for (Vec2& s : sizes) ax(s, c) = std::max(ax(inner, c), 0.0f);
    const Vec2 align = alignment();
    // Free space is negative on overflow: content aligned to the start then sticks out at the end,
    // centred content on both sides.
    float along = (ax(inner, m) - total) * ax(align, m);
    for (std::size_t i = 0; i < children.size(); ++i) {
        Vec2 s = sizes[i];
        Vec2 at;
        ax(at, m) = along + slotExtra * ax(align, m);
        ax(at, c) = (ax(inner, c) - ax(s, c)) * ax(align, c);
        along += ax(s, m) + slotExtra + spacing;
        place(*children[i], {at.x + static_cast<float>(padding.left), at.y + static_cast<float>(padding.top)}, s);
    }
}

std::size_t HorizontalOrVerticalLayoutGroup::settingsKey() {
    std::size_t key = LayoutGroup::settingsKey();
    mix(key, bitsOf(spacing));
    // One bit per flag keeps every combination distinct.
    mix(key, static_cast<std::size_t>(childControlWidth) | static_cast<std::size_t>(childControlHeight) << 1 |
                 static_cast<std::size_t>(childForceExpandWidth) << 2 | static_cast<std::size_t>(childForceExpandHeight) << 3);
    return key;
}

void GridLayoutGroup::setCellSize(Vec2 size) {
    // Phrased as a negated conjunction so that NaN, for which each comparison is false, is
    // rejected too.
    if (!(size.x > 0 && size.y > 0 && std::isfinite(size.x) && std::isfinite(size.y)))
        throw std::invalid_argument("GridLayoutGroup.cellSize must be positive, got (" + std::to_string(size.x) + ", " +
                                    std::to_string(size.y) + ")");
    cellSize_ = size;
}

void GridLayoutGroup::setConstraintCount(int count) {
    // A count of at least 1 keeps the division in grid defined.
    if (count < 1 || count > MaxConstraintCount)
        throw std::invalid_argument("GridLayoutGroup.constraintCount must be 1.." + std::to_string(MaxConstraintCount) + ", got " +
                                    std::to_string(count));
    constraintCount_ = count;
}

// Divisions round up, so a partly filled line still counts: 7 children in 2 fixed rows give (7 +
// 1) / 2 = 4 columns and (7 + 3) / 4 = 2 rows.
std::pair<int, int> GridLayoutGroup::grid(int count, float width) const {
    if (count == 0) return {0, 0};
    int columns = 1;
    switch (constraint) {
        case Constraint::FixedColumnCount: columns = constraintCount_; break;
        case Constraint::FixedRowCount: columns = (count + constraintCount_ - 1) / constraintCount_; break;
        case Constraint::Flexible: {
            float inner = width - static_cast<float>(padding.left + padding.right);
            // One gap is added to the width because n cells have only n - 1 gaps: with cells of
            // 100 and spacing 10, 320 fits 330 / 110 = 3.
            float fits = std::floor((inner + spacing.x) / (cellSize_.x + spacing.x));
            // Negative spacing can make the divisor zero, hence the finite check; limiting to
            // count before the cast keeps the value within int.
            columns = std::isfinite(fits) && fits >= 1 ? static_cast<int>(std::min(fits, static_cast<float>(count))) : 1;
            break;
        }
    }
    // Never more columns than children, so the block is aligned by the cells in use. The early
    // return for 0 keeps the clamp's bounds in order.
    columns = std::clamp(columns, 1, count);
    return {columns, (count + columns - 1) / columns};
}

// With Flexible the column count comes from the current width, so the preferred height follows
// from it as well.
Vec2 GridLayoutGroup::preferredSize() const {
    auto* rect = sceneObject().getComponent<UiRect>();
    auto [columns, rows] = grid(static_cast<int>(layoutChildren().size()), rect ? rect->size().x : 0);
    // Zero cells take 0, not minus one gap; three cells of 100 with gap 10 take 320.
    auto span = [](int cells, float cell, float gap) { return cells ? static_cast<float>(cells) * cell + static_cast<float>(cells - 1) * gap : 0; };
    return {span(columns, cellSize_.x, spacing.x) + static_cast<float>(padding.left + padding.right),
            span(rows, cellSize_.y, spacing.y) + static_cast<float>(padding.top + padding.bottom)};
}

void GridLayoutGroup::layOut(Vec2 size) {
    auto children = layoutChildren();
    auto [columns, rows] = grid(static_cast<int>(children.size()), size.x);
    if (!columns) return;
    Vec2 block{static_cast<float>(columns) * cellSize_.x + static_cast<float>(columns - 1) * spacing.x,
               static_cast<float>(rows) * cellSize_.y + static_cast<float>(rows - 1) * spacing.y};
    Vec2 inner{size.x - static_cast<float>(padding.left + padding.right), size.y - static_cast<float>(padding.top + padding.bottom)};
    Vec2 align = alignment();
    // The block is aligned as a whole, so a partly filled last row still starts at the first
    // column.
    Vec2 origin{static_cast<float>(padding.left) + (inner.x - block.x) * align.x, static_cast<float>(padding.top) + (inner.y - block.y) * align.y};
    for (std::size_t i = 0; i < children.size(); ++i) {
        // With 3 columns, index 5 lands in column 2 of row 1.
        int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        place(*children[i],
              {origin.x + static_cast<float>(column) * (cellSize_.x + spacing.x), origin.y + static_cast<float>(row) * (cellSize_.y + spacing.y)},
              cellSize_);
    }
}

std::size_t GridLayoutGroup::settingsKey() {
    std::size_t key = LayoutGroup::settingsKey();
    for (float v : {spacing.x, spacing.y, cellSize_.x, cellSize_.y}) mix(key, bitsOf(v));
    mix(key, static_cast<std::size_t>(constraint));
    mix(key, static_cast<std::size_t>(constraintCount_));
    return key;
}

void ContentSizeFitter::LateUpdate() {
    std::size_t settings = measured_.digest(sceneObject());
    // The fit modes go up to 2, so a shift by 4 bits keeps the two axes apart.
    mix(settings, static_cast<std::size_t>(horizontalFit) | static_cast<std::size_t>(verticalFit) << 4);
    LayoutKey now = keyNow(settings);
    if (now == seen_) return;
    fitNow();
    seen_ = keyNow(settings);
}

// Adds the missing size to sizeDelta instead of assigning it, because under stretched anchors
// sizeDelta is not the size. With size 200, sizeDelta -20 and 150 wanted, it becomes -70.
void ContentSizeFitter::fitNow() {
    auto* rect = sceneObject().getComponent<UiRect>();
    if (!rect) return;
    Vec2 wanted = preferredSizeOf(sceneObject()), size = rect->size(), delta = rect->sizeDelta();
    if (horizontalFit == FitMode::PreferredSize) delta.x += wanted.x - size.x;
    if (verticalFit == FitMode::PreferredSize) delta.y += wanted.y - size.y;
    if (delta != rect->sizeDelta()) rect->setSizeDelta(delta);
}

}  // namespace tw
