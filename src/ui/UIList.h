#pragma once
// UIList: a virtualized list. It shows a script-managed sequence of records (Item) as rows or as a
// grid of cells inside a scroll view, and keeps row objects only for the records that intersect the
// visible window. The list owns its records; its Pool owns the row objects, clones of the row
// template (the first child of the content object, itself the first child of the scroll view's
// object, itself the first child of the list's object). The list lays records out, sizes the
// content, and tells the scripts through named callbacks when a record's row comes into view
// ("onItemShow"), leaves it ("onItemHide") or should be redrawn ("onItemRefresh"); the scripts
// fill the rows in those callbacks. A click on a row, or a long press (EventSystem.h), that no widget
// inside the row takes fires "onItemClick" or "onItemLongPress" with the row's record: one binding
// serves every row, whatever record a recycled row shows.
//
// A refresh after a scroll step costs time in proportion to the records in view, not to all the
// records: while nothing but the scroll offset changed, positions are known and only the lines near
// the window are tested again (the results are those of testing every record).
//
// Callbacks may add, remove or refresh records and scroll the list: a refresh asked for from inside
// a callback, or a change of the records, ends the pass in progress and lays the list out again once
// the callback returns, so the visible rows always match the records. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/binding/ScriptFunction.h"
#include "platform/tweening/Tween.h"
#include "platform/uikit/LayoutGroup.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/UiRect.h"
#include "ui/Pool.h"
#include "ui/Proxy.h"

namespace tw {

class UIList : public Proxy {
public:
    enum class Direction { Vertical = 0, Horizontal = 1 };
    enum class Align { Normal = 0, Center = 1, Invert = 2 };

    // One record. Scripts may read and write every field; a write makes the next refresh lay out
    // every record again.
    struct Item {
        int id = 0;
        int index = 0;
        bool visible = false;
        bool dirty = true;
        float x = 0, y = 0;
        Ref<SceneObject> go;
        ScriptValues args;

        // Set by the list for the records it owns; marks the list's layout as stale when scripts write.
        std::shared_ptr<bool> layoutStale;
        bool pending = false;  // dirty, but a pass ended before handling it
        void touched() const {
            if (layoutStale) *layoutStale = true;
        }
    };
    using ItemPtr = std::shared_ptr<Item>;

    // Settings, authored with the component and open to the scripts.
    Direction direction = Direction::Vertical;
    Align align = Align::Normal;
    RectOffset padding;
    Vec2 spacing{};
    int poolSize = -1;
    int maxSize = -1;
    float refreshThreshold = 0.1f;
    float debugSize = 0;
    Ref<SceneObject> itemTemplate;
    Ref<SceneObject> view;
    Ref<SceneObject> content;
    int gid = -1;

    UIList();
    ~UIList() override;

    void Awake() override;
    // A list loaded from a stored form refuses a row template whose fields reference objects
    // outside it: rows are copies of the template alone.
    void checkStoredForm() const override;
    void Update() override;
    void OnDestroy() override;

    // Layout.
    void refresh(bool force = true);
    int refreshContentSize();
    int refreshPositions();
    void refreshView(bool force = false);
    UiRect* RectContent() const { return contentRect_.get(); }

    // Records and navigation.
    ItemPtr addItem(ScriptValues args);
    void removeItem(const ItemPtr& item);
    void removeAt(int index);
    void refreshItem(const ItemPtr& item);
    void clear();
    // A copy of the records in display order: later adds and removals do not show in it.
    std::vector<ItemPtr> getItemList() const { return items; }
    int getItemCount() const { return static_cast<int>(items.size()); }
    ItemPtr getItem(int index) const;
    void loopItems(const ScriptFunction& callback);
    void moveTo(const ItemPtr& item);
    void slideTo(const ItemPtr& item, ScriptFunction luaFunc = {}, float time = 0.5f);
    void slideToPos(Vec3 pos, ScriptFunction luaFunc = {}, float time = 0.5f);
    void slideToEnd(ScriptFunction luaFunc);

    bool isInitialized() const { return initialized; }
    int capacityPerLine() const { return capacity; }
    // Row objects the list has made so far: the pool's and any extras.
    int rowObjectsMade() const { return rowsMade_; }
    ScrollRect* scrollView() const { return sr_.get(); }
    // Fires `name` with the record the row object shows; false when it shows none or none is bound.
    bool rowEvent(const SceneObject& row, const char* name);

private:
    struct Sizes {
        float viewW, viewH, pw, ph, cw, ch, sx, sy;
        int L, R, T, B;
    };
    struct LayoutKey {
        Sizes sizes;
        Direction direction;
        Align align;
        int capacity;
        std::size_t count;
        bool operator==(const LayoutKey& o) const;
    };

    void initialize();
    Sizes sizes() const;
    float scrollOffset() const;
    bool inWindow(const Item& item, const Sizes& s, float offset) const;
    void placeAll(const Sizes& s, float offset);
    int placeNearWindow(const Sizes& s, float offset);
    void viewPass(bool force);
    // Handles one record of a view pass; returns false when a callback changed the records or asked
    // for a refresh, which ends the pass.
    bool viewRecord(std::size_t i, bool force);
    void interrupted(std::size_t from);
    void fire(const char* name, const ItemPtr& item);
    void giveBack(Item& item);
    void detach(Item& item);
    void changedRecords();
    void setOffset(float t);
    void startSlide(float target, ScriptFunction luaFunc, float time);
    std::size_t indexOf(const Item* item) const;

    std::unique_ptr<Pool<Ref<SceneObject>>> pool;
    Ref<UiRect> viewRect_, templateRect_, contentRect_;
    Ref<ScrollRect> sr_;
    std::vector<ItemPtr> items;
    int capacity = 0;
    bool initialized = false;
    bool resized = false;
    bool dirties = false;

    std::shared_ptr<bool> layoutStale_ = std::make_shared<bool>(true);
    std::uint64_t recordsVersion_ = 0;   // bumped by every add and remove
    std::uint64_t placedVersion_ = ~0ull;  // recordsVersion_ at the last full placement
    LayoutKey placedKey_{};
    std::vector<std::size_t> visibleList_;  // indices of visible records, in list order
    std::vector<std::size_t> dirtyList_;    // indices of dirty records, in list order
    std::vector<std::size_t> scratch_;
    bool exactLists_ = false;  // visibleList_ and dirtyList_ hold exactly the visible and dirty records

    bool walking_ = false;
    bool again_ = false;
    bool againForce_ = false;
    int rowsMade_ = 0;

    struct Slide {
        Tween tween;
        std::shared_ptr<bool> stopped;
    };
    std::vector<Slide> slides_;
};

// The list's handler on each of its row objects.
class UIListRow : public SceneComponent, public PointerClickHandler, public LongPressHandler {
public:
    Ref<UIList> list;
    void OnPointerClick(PointerEventData&) override {
        if (UIList* l = list.get()) l->rowEvent(sceneObject(), "onItemClick");
    }
    // A long press is taken only when the list reports it; otherwise the release stays a click.
    bool OnLongPress(PointerEventData&) override {
        UIList* l = list.get();
        return l && l->rowEvent(sceneObject(), "onItemLongPress");
    }
};

}  // namespace tw
