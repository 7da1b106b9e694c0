// UIList: adding, removing and walking records, scrolling to a record or a position, and the
// component's frame and destroy hooks.
#include <algorithm>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/tweening/TweenManager.h"
#include "ui/UIList.h"

namespace tw {

namespace {

std::out_of_range badIndex(const char* operation, int index, std::size_t count) {
    return std::out_of_range(std::string("UIList.") + operation + ": index " + std::to_string(index) +
                             " is out of range for a list of " + std::to_string(count) + " records");
}

}  // namespace

// Returns items.size() when the record is not in the list; callers compare against that.
std::size_t UIList::indexOf(const Item* item) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item) return i;
    return items.size();
}

// A new version rules out the quick placement path, ends a running view pass, and makes clear and
// loopItems throw if it happens inside their callbacks.
void UIList::changedRecords() { ++recordsVersion_; }

// A record leaving the list gives back its row and is left hidden, without a row: nothing done with
// it later (a second removal, a refresh) can reach a row that another record holds by then.
void UIList::detach(Item& item) {
    if (item.visible) giveBack(item);
    // From here on the fields take the values a new Item starts with, so a record that stays in
    // the list after a failed clear is shown afresh.
    item.go = {};
    item.visible = false;
    item.dirty = true;
    item.pending = false;
}

// Only changes the records; the new one is placed and gets a row at the next refresh.
UIList::ItemPtr UIList::addItem(ScriptValues args) {
    resized = true;
    auto item = std::make_shared<Item>();
    // gid starts at -1, so the first id is 0. Ids are not reused on removal: after adding three
    // records and removing the first, the next has id 3 but index 2.
    item->id = ++gid;
    item->args = std::move(args);
    item->layoutStale = layoutStale_;
    items.push_back(item);
    changedRecords();
    // With maxSize 3, a fourth record pushes out the oldest. With 0 the new record itself is
    // removed and returned detached; a negative value means no limit.
    if (maxSize >= 0 && items.size() > static_cast<std::size_t>(maxSize)) removeItem(items.front());
    return item;
}

void UIList::removeItem(const ItemPtr& item) {
    if (!item) throw std::invalid_argument("UIList.removeItem: no record given");
    // A record no longer in the list is left alone: it holds no row to give back.
    if (indexOf(item.get()) == items.size()) return;
    resized = true;
    auto erase = [&] {
        detach(*item);
        // The index is looked up again because the hide handler may have added or removed records
        // since the first check.
        std::size_t i = indexOf(item.get());
        if (i == items.size()) return;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        changedRecords();
    };
    if (item->visible) {
        // The handler runs while the row is still attached. If it throws, the record is removed
        // all the same before the error goes on to the caller.
        try {
            fire("onItemHide", item);
        } catch (...) {
            erase();
            throw;
        }
    }
    erase();
}

void UIList::removeAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) throw badIndex("removeAt", index, items.size());
    // Passes its own copy of the pointer, since removeItem erases the element that a reference
    // would point into.
    removeItem(ItemPtr(items[static_cast<std::size_t>(index)]));
}

UIList::ItemPtr UIList::getItem(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) throw badIndex("getItem", index, items.size());
    return items[static_cast<std::size_t>(index)];
}

void UIList::refreshItem(const ItemPtr& item) {
    if (!item) throw std::invalid_argument("UIList.refreshItem: no record given");
    if (indexOf(item.get()) == items.size()) {
        Log::error("refresh item error , item with index " + std::to_string(item->index) + " not exist");
        return;
    }
    // A hidden record needs no call: its row is filled by onItemShow when it comes into view.
    if (item->visible) fire("onItemRefresh", item);
}

void UIList::clear() {
    {
        // Restores the earlier value instead of false, because clear may be called from a callback
        // of a view pass that is still walking.
        struct Walk {
            bool& flag;
            bool was;
            explicit Walk(bool& f) : flag(f), was(f) { flag = true; }
            ~Walk() { flag = was; }
        } walk(walking_);
        const std::uint64_t version = recordsVersion_;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ItemPtr item = items[i];
            if (!item->visible) continue;
            try {
                fire("onItemHide", item);
            } catch (...) {
                // The records not reached keep their rows; this one shows again at the next refresh.
                detach(*item);
                *layoutStale_ = true;
                throw;
            }
            detach(*item);
            if (recordsVersion_ != version)
                throw std::logic_error("UIList.clear: a callback added or removed records while the list was being cleared");
        }
    }
    // Refreshes asked for by the hide handlers are dropped, as the forced refresh below covers
    // them. Inside a view pass that refresh sets the flags anew, and the pass lays out again when
    // the callback returns.
    again_ = againForce_ = false;
    for (const auto& item : items) detach(*item);
    gid = -1;
    items.clear();
    changedRecords();
    refresh(true);
}

void UIList::loopItems(const ScriptFunction& callback) {
    if (!callback) throw std::invalid_argument("UIList.loopItems: a function is needed");
    const std::uint64_t version = recordsVersion_;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ItemPtr item = items[i];
        // The callback receives the record first, followed by its args as separate values.
        ScriptValues values{scriptObjectValue(callback, item)};
        values.insert(values.end(), item->args.begin(), item->args.end());
        callback.callValues(values);
        if (recordsVersion_ != version)
            throw std::logic_error("UIList.loopItems: the callback added or removed records while the list was being walked");
    }
}

// Takes a distance from the start and negates it for a horizontal list, whose content moves left
// as it scrolls. The other axis is reset to 0.
void UIList::setOffset(float t) {
    if (UiRect* c = contentRect_.get()) c->setAnchoredPosition(direction == Direction::Vertical ? Vec2{0, t} : Vec2{-t, 0});
}

void UIList::moveTo(const ItemPtr& item) {
    if (!initialized) initialize();
    Sizes s = sizes();
    const bool vertical = direction == Direction::Vertical;
    float t = 0;
    // Without a record the list goes back to its start. Positions come from the last layout, so a
    // record added since then still reads 0.
    if (item) t = vertical ? item->y + static_cast<float>(padding.left) : item->x;
    float limit = vertical ? s.ch - s.viewH : s.cw - s.viewW;
    // Stops at the end of the content: with a content width of 1000 and a view of 400, a record at
    // x = 800 gives 600, which setOffset writes as -600.
    t = std::min(t, limit);
    setOffset(t);
    refresh(false);
}

void UIList::slideTo(const ItemPtr& item, ScriptFunction luaFunc, float time) {
    if (!item) throw std::invalid_argument("UIList.slideTo: no record given");
    if (!initialized) initialize();
    // Ends the scroll view's own movement first, which would otherwise work against the tween.
    if (sr_) sr_->StopMovement();
    Sizes s = sizes();
    const bool vertical = direction == Direction::Vertical;
    float target = vertical ? item->y : item->x;
    target = std::min(target, vertical ? s.ch - s.viewH : s.cw - s.viewW);
    startSlide(target, std::move(luaFunc), time);
}

void UIList::slideToPos(Vec3 pos, ScriptFunction luaFunc, float time) {
    if (!initialized) initialize();
    if (sr_) sr_->StopMovement();
    // Unlike slideTo, the target is not limited to the end of the content. For a horizontal list
    // pos.x is a positive distance, which startSlide negates.
    startSlide(direction == Direction::Vertical ? pos.y : pos.x, std::move(luaFunc), time);
}

void UIList::slideToEnd(ScriptFunction luaFunc) {
    // An empty list returns without calling luaFunc.
    if (items.empty()) return;
    slideTo(items.back(), std::move(luaFunc), 0.5f);
}

// Tweens the scroll offset to `target`. A drag that begins while the slide runs stops it: the
// user's hand wins, and the slide's function is not called.
void UIList::startSlide(float target, ScriptFunction luaFunc, float time) {
    UiRect* rect = contentRect_.get();
    if (!rect) return;
    const bool horizontal = direction == Direction::Horizontal;
    // One flag is shared by the tween's callbacks and the entry in slides_, so whichever notices a
    // drag first silences the others.
    auto stopped = std::make_shared<bool>(false);
    Ref<UiRect> r(rect);
    Ref<ScrollRect> scroll = sr_;
    Ref<SceneComponent> self(this);
    Tween tween = engine().service<TweenManager>().to<float>(
        [r, horizontal]() -> float {
            UiRect* c = r.get();
            if (!c) return 0;
            return horizontal ? c->anchoredPosition().x : c->anchoredPosition().y;
        },
        [r, horizontal, stopped, scroll](float v) {
            if (*stopped) return;
            if (scroll && scroll->dragging()) {
                *stopped = true;
                return;
            }
            UiRect* c = r.get();
            if (!c) return;
            // Reads the whole position first so that the other axis keeps its value.
            Vec2 p = c->anchoredPosition();
            (horizontal ? p.x : p.y) = v;
            c->setAnchoredPosition(p);
        },
        horizontal ? -target : target, time);
    tween.setTarget(*rect)
        .onUpdate([this, self, stopped] {
            // Each step refreshes the list, so rows are shown and hidden as the content moves.
            if (self && !*stopped) refresh(false);
        })
        .onComplete([stopped, luaFunc = std::move(luaFunc)] {
            if (!*stopped && luaFunc) luaFunc.call();
        });
    // Finished slides are dropped here and in Update, so the vector does not grow with each call.
    slides_.erase(std::remove_if(slides_.begin(), slides_.end(), [](const Slide& s) { return !s.tween.isActive(); }),
                  slides_.end());
    slides_.push_back({tween, stopped});
}

void UIList::Update() {
    if (slides_.empty()) return;
    bool dragging = sr_ && sr_->dragging();
    for (auto& slide : slides_)
        if (*slide.stopped || dragging) {
            *slide.stopped = true;
            slide.tween.kill();
        }
    slides_.erase(std::remove_if(slides_.begin(), slides_.end(), [](const Slide& s) { return !s.tween.isActive(); }),
                  slides_.end());
}

void UIList::OnDestroy() {
    for (auto& slide : slides_) {
        *slide.stopped = true;
        slide.tween.kill();
    }
    slides_.clear();
    for (const auto& item : items) {
        if (!item->visible) continue;
        // An exception from one handler is logged, so the remaining visible records still get
        // their onItemHide and give back their rows.
        try {
            fire("onItemHide", item);
        } catch (const std::exception& e) {
            Log::error(std::string("UIList ") + sceneObject().name() + ": onItemHide while destroyed: " + e.what());
        }
        detach(*item);
    }
    for (const auto& item : items) detach(*item);
    gid = -1;
    items.clear();
    changedRecords();
    // Comes last because the detach calls above return rows to the pool.
    if (pool) pool->destroy();
}

}  // namespace tw
