// UIList: initialisation and the three passes of a refresh (content size, positions, view).
#include "ui/UIList.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"

namespace tw {

namespace {

// Callbacks that keep changing the records make the list lay out again at most this many times in one refresh.
constexpr int MaxRelayouts = 32;

// trunc(a / b) for a count of records or lines; 0 when the division has no sensible answer.
int wholeCount(double a, double b) {
    // Written as !(b > 0) so that a NaN divisor is refused along with zero and negative ones; the
    // test on v does the same for the quotient.
    if (!(b > 0)) return 0;
    double v = std::trunc(a / b);
    if (!(v > 0)) return 0;
    // The ceiling keeps the cast within int, since converting a larger float value would be
    // undefined behaviour.
    return static_cast<int>(std::min(v, 1e7));
}

SceneObject& firstChild(const SceneObject& parent, const std::string& list, const char* what) {
    if (parent.children().empty())
        throw std::runtime_error("UIList " + list + ": object " + parent.name() + " has no child to use as the " + what);
    return *parent.children().front();
}

template <class C>
C& required(const SceneObject& object, const std::string& list, const char* what) {
    C* c = object.getComponent<C>();
    // The message tells only two component types apart: any C other than UiRect is reported as a
    // missing ScrollRect.
    if (!c) throw std::runtime_error("UIList " + list + ": the " + std::string(what) + " object " + object.name() + " has no " +
                                     (std::is_same_v<C, UiRect> ? "UiRect" : "ScrollRect"));
    return *c;
}

}  // namespace

// Floats are compared exactly, so the smallest change of size forces a full placement, and a NaN
// never equals itself and does so too. The content size takes part because centred lines are
// placed from it.
bool UIList::LayoutKey::operator==(const LayoutKey& o) const {
    const Sizes &a = sizes, &b = o.sizes;
    return a.viewW == b.viewW && a.viewH == b.viewH && a.pw == b.pw && a.ph == b.ph && a.cw == b.cw && a.ch == b.ch &&
           a.sx == b.sx && a.sy == b.sy && a.L == b.L && a.R == b.R && a.T == b.T && a.B == b.B && direction == o.direction &&
           align == o.align && capacity == o.capacity && count == o.count;
}

UIList::UIList() = default;
UIList::~UIList() = default;

void UIList::checkStoredForm() const {
    // A list without its view, content or template is reported when it awakes, as for one made in code.
    const SceneObject* o = &sceneObject();
    // Three steps down the first children lead to the view, the content and then the row template,
    // the same path that initialize takes.
    for (int level = 0; level < 3; ++level) {
        if (o->children().empty()) return;
        o = o->children().front().get();
    }
    ObjectTemplate::checkClonable(*o, "the row template of UIList " + sceneObject().name());
}

void UIList::Awake() {
    // The list may already be set up here, because moveTo, the slides and the refresh methods
    // initialize it on first use.
    if (!initialized) initialize();
}

void UIList::initialize() {
    debugSize = 0;
    initProxy({"onItemShow", "onItemHide", "onItemRefresh", "onItemClick", "onItemLongPress"});
    const std::string& me = sceneObject().name();
    SceneObject& viewObject = firstChild(sceneObject(), me, "view");
    SceneObject& contentObject = firstChild(viewObject, me, "content");
    SceneObject& templateObject = firstChild(contentObject, me, "row template");
    viewRect_ = Ref<UiRect>(&required<UiRect>(viewObject, me, "view"));
    contentRect_ = Ref<UiRect>(&required<UiRect>(contentObject, me, "content"));
    templateRect_ = Ref<UiRect>(&required<UiRect>(templateObject, me, "row template"));
    sr_ = Ref<ScrollRect>(&required<ScrollRect>(viewObject, me, "view"));
    view = Ref<SceneObject>(&viewObject);
    content = Ref<SceneObject>(&contentObject);
    itemTemplate = Ref<SceneObject>(&templateObject);
    // The template is itself a child of the content, so left active it would show among the rows.
    templateObject.setActive(false);

    // Every pooled row is a live clone of the template: an authored pool beyond the one a view sizes
    // itself to at most is refused before any row is made, rather than running out of memory.
    constexpr int MaxPoolSize = 100000;
    if (poolSize > MaxPoolSize)
        throw std::invalid_argument("UIList " + me + ": poolSize " + std::to_string(poolSize) + " is above the largest pool, " +
                                    std::to_string(MaxPoolSize));
    // -1 asks for a pool sized to the view. The two extra lines along the scroll direction cover
    // lines cut by the window's edges. A vertical list with a 300 x 500 view, 100 x 50 rows and no
    // spacing or padding gets 3 across and 2 + 10 down, so 36 rows. The product is taken in long
    // long because two counts of up to 1e7 would overflow int.
    if (poolSize == -1) {
        Sizes s = sizes();
        bool horizontal = direction == Direction::Horizontal;
        int across = (horizontal ? 2 : 0) + wholeCount(s.sx + s.viewW - s.L - s.R, s.pw + s.sx);
        int down = (horizontal ? 0 : 2) + wholeCount(s.sy + s.viewH - s.T - s.B, s.ph + s.sy);
        poolSize = static_cast<int>(std::min<long long>(static_cast<long long>(across) * down, MaxPoolSize));
    }
    // The factory holds references it can test, so a template or content destroyed later gives a
    // clear error instead of a dangling access.
    Ref<SceneObject> templateRef = itemTemplate, contentRef = content;
    pool = std::make_unique<Pool<Ref<SceneObject>>>(
        poolSize,
        [this, templateRef, contentRef]() -> Ref<SceneObject> {
            if (!templateRef || !contentRef) throw std::runtime_error("UIList " + sceneObject().name() + ": the row template is gone");
            SceneObject& row = ObjectTemplate::clone(engine(), *templateRef, contentRef.get());
            row.setActive(false);
            // This component sends clicks and long presses on the row back to rowEvent, which
            // looks up the record the row shows at that moment.
            row.addComponent<UIListRow>().list = Ref<UIList>(this);
            ++rowsMade_;
            return Ref<SceneObject>(&row);
        },
        [this](Ref<SceneObject> row) {
            if (row) engine().destroy(*row);
        },
        [](Ref<SceneObject> row) {
            if (row) row->setActive(true);
        },
        [](Ref<SceneObject> row) {
            if (row) row->setActive(false);
        });
    pool->create();

    sr_->horizontal = direction == Direction::Horizontal;
    sr_->vertical = direction == Direction::Vertical;
    // The scroll view is a separate object that may outlive the list, so the listener tests this
    // reference before it touches the list.
    Ref<SceneComponent> self(this);
    sr_->onValueChanged.AddListener([this, self](Vec2) {
        if (self) refresh(false);
    });
    // Set before the first refresh, because refreshContentSize calls initialize while the flag is
    // false and would recurse. If a step above throws, the flag stays false and the next use tries
    // again.
    initialized = true;
    refresh(true);
}

UIList::Sizes UIList::sizes() const {
    Vec2 v = viewRect_ ? viewRect_->size() : Vec2{};
    Vec2 p = templateRect_ ? templateRect_->size() : Vec2{};
    Vec2 c = contentRect_ ? contentRect_->size() : Vec2{};
    return {v.x, v.y, p.x, p.y, c.x, c.y, spacing.x, spacing.y, padding.left, padding.right, padding.top, padding.bottom};
}

// Gives the content's raw anchored coordinate: positive once scrolled in a vertical list, negative
// in a horizontal one. That is why inWindow subtracts it from y but adds it to x.
float UIList::scrollOffset() const {
    if (!contentRect_) return 0;
    Vec2 a = contentRect_->anchoredPosition();
    return direction == Direction::Vertical ? a.y : a.x;
}

// The order matters: the content size pass sets the capacity that placement divides by, and
// placement sets the dirty flags that the view pass acts on. During a walk the request is only
// noted, and refreshView's loop carries it out afterwards.
void UIList::refresh(bool force) {
    if (walking_) {
        again_ = true;
        againForce_ = againForce_ || force;
        return;
    }
    refreshContentSize();
    refreshPositions();
    refreshView(force);
}

int UIList::refreshContentSize() {
    if (!initialized) initialize();
    if (walking_) {
        again_ = true;
        return capacity;
    }
    // Until a record has been added the capacity stays 0, and refreshPositions then leaves early.
    if (!resized) return 0;
    Sizes s = sizes();
    bool vertical = direction == Direction::Vertical;
    // n cells need only n - 1 gaps, so one spacing is added to the room before dividing. With
    // cells of 100, spacing 10 and a width of 320, (10 + 320) / 110 gives 3.
    int cap = vertical ? wholeCount(s.sx + s.viewW - (s.L + s.R), s.pw + s.sx) : wholeCount(s.sy + s.viewH - (s.T + s.B), s.ph + s.sy);
    long long count = static_cast<long long>(items.size());
    // Rounds up, so 7 records at 3 per line make 3 lines. With rows of 50, spacing 5 and no
    // padding, the height is 3 * 55 - 5 = 160, raised to the view's height if that is larger.
    long long lines = cap == 0 ? 0 : count / cap + (count % cap ? 1 : 0);
    Vec2 size = vertical ? Vec2{s.viewW, std::max(s.viewH, static_cast<float>(s.T + s.B + lines * (s.ph + s.sy) - s.sy))}
                         : Vec2{std::max(s.viewW, static_cast<float>(s.L + s.R + lines * (s.pw + s.sx) - s.sx)), s.viewH};
    if (UiRect* c = contentRect_.get()) {
        Vec2 now = c->size();
        // The difference is added to sizeDelta instead of assigning the size, as the two need not
        // be equal. An unchanged size writes nothing.
        if (!(now == size)) c->setSizeDelta(c->sizeDelta() + (size - now));
    }
    capacity = cap;
    return cap;
}

bool UIList::inWindow(const Item& item, const Sizes& s, float offset) const {
    float rx = item.x, ry = item.y;
    if (direction == Direction::Vertical)
        ry -= offset;
    else
        rx += offset;
    // The comparisons are strict, so a record that merely touches an edge is hidden. At a vertical
    // offset of 120, a 50 high record at y = 70 ends exactly at 0 and is out, while one at y = 71
    // is in.
    return rx < s.viewW && rx + s.pw > 0 && ry < s.viewH && ry + s.ph > 0;
}

int UIList::refreshPositions() {
    if (!initialized) initialize();
    if (walking_) {
        again_ = true;
        return 0;
    }
    // Also protects the divisions by capacity in both placement methods.
    if (capacity <= 0) return 0;
    Sizes s = sizes();
    float offset = scrollOffset();
    LayoutKey key{s, direction, align, capacity, items.size()};
    int count = -1;
    // The quick path needs lists that match the records exactly: no script write, no add or remove
    // and no changed size or setting since the last full placement. A result of -1 falls through
    // to placeAll.
    if (exactLists_ && !*layoutStale_ && placedVersion_ == recordsVersion_ && key == placedKey_) count = placeNearWindow(s, offset);
    if (count < 0) {
        placeAll(s, offset);
        placedKey_ = key;
        placedVersion_ = recordsVersion_;
        *layoutStale_ = false;
        exactLists_ = true;
        count = static_cast<int>(dirtyList_.size());
    }
    if (count > 0) dirties = true;
    return count;
}

void UIList::placeAll(const Sizes& s, float offset) {
    visibleList_.clear();
    dirtyList_.clear();
    const bool horizontal = direction == Direction::Horizontal;
    const std::size_t n = items.size();
    const std::size_t cap = static_cast<std::size_t>(capacity);
    for (std::size_t i = 0; i < n; ++i) {
        Item& item = *items[i];
        const float line = static_cast<float>(i / cap), k = static_cast<float>(i % cap);
        const float oldX = item.x, oldY = item.y;
        const bool oldVisible = item.visible;
        float x, y;
        switch (align) {
            // Invert mirrors the cells within a line, not the order of the lines. In a vertical
            // list 300 wide, with cells of 100 and no padding, cell 0 lands at x = 200 and cell 1
            // at x = 100.
            case Align::Invert:
                x = s.R + (s.pw + s.sx) * (horizontal ? line : k);
                y = s.B + (s.ph + s.sy) * (horizontal ? k : line);
                if (horizontal)
                    y = s.viewH - y - s.ph;
                else
                    x = s.viewW - x - s.pw;
                break;
            case Align::Center: {
                std::size_t lineIndex = i / cap;
                float m = static_cast<float>((lineIndex + 1) * cap > n ? n - lineIndex * cap : cap);
                float sp = horizontal ? s.sy : s.sx, e = horizontal ? s.ph : s.pw;
                float run = (sp + e) * m - sp;
                if (!horizontal) {
                    x = (s.L / 2) + s.cw * 0.5f - (s.R / 2) - run * 0.5f + (s.pw + s.sx) * k;
                    y = s.T + (s.ph + s.sy) * line;
                } else {
                    x = s.L + (s.pw + s.sx) * line;
                    y = (s.T / 2) + s.ch * 0.5f - (s.B / 2) - run * 0.5f + (s.ph + s.sy) * k;
                }
                break;
            }
            default:
                x = s.L + (s.pw + s.sx) * (horizontal ? line : k);
                y = s.T + (s.ph + s.sy) * (horizontal ? k : line);
        }
        item.x = x;
        item.y = y;
        item.visible = inWindow(item, s, offset);
        float dx = x - oldX, dy = y - oldY;
        // The squared distance means a move below 1e-5 units does not count. pending brings back
        // records that an interrupted pass never reached, whose change would no longer show up
        // here.
        item.dirty = item.visible != oldVisible || dx * dx + dy * dy >= 1e-10f || item.pending;
        if (item.visible) visibleList_.push_back(i);
        if (item.dirty) dirtyList_.push_back(i);
    }
}

// Positions are those of the last full placement; only records that were visible and those on the
// lines near the window can change visibility. Returns -1 when the window cannot be bounded.
int UIList::placeNearWindow(const Sizes& s, float offset) {
    const bool vertical = direction == Direction::Vertical;
    const float step = vertical ? s.ph + s.sy : s.pw + s.sx;
    const float extent = vertical ? s.ph : s.pw;
    const float length = vertical ? s.viewH : s.viewW;
    const float base = vertical ? (align == Align::Invert ? s.B : s.T) : (align == Align::Invert ? s.R : s.L);
    const float shift = vertical ? -offset : offset;
    // Lines that do not advance cannot be turned into a range of line numbers by division.
    if (!(step > 0)) return -1;
    const double loD = std::floor((-extent - base - shift) / static_cast<double>(step)) - 1;
    const double hiD = std::ceil((length - base - shift) / static_cast<double>(step)) + 1;
    if (!std::isfinite(loD) || !std::isfinite(hiD)) return -1;
    const std::size_t n = items.size(), cap = static_cast<std::size_t>(capacity);
    const double lines = static_cast<double>((n + cap - 1) / cap);
    std::size_t from = 0, to = 0;  // candidate records [from, to)
    // If the window misses all lines the range stays empty, and only the records visible before
    // are tested, so that they get hidden.
    if (hiD >= 0 && loD < lines) {
        from = static_cast<std::size_t>(std::max(0.0, loD)) * cap;
        to = std::min(n, static_cast<std::size_t>(std::min(lines, hiD + 1)) * cap);
    }
    // The view pass leaves dirty flags set; they are cleared here, before the new ones are worked
    // out, or handled records would be shown again.
    for (std::size_t i : dirtyList_) items[i]->dirty = false;
    dirtyList_.clear();
    scratch_.clear();
    // Earlier visible records, the range and later visible records are joined in that order, which
    // keeps the indices ascending and free of duplicates.
    for (std::size_t i : visibleList_)
        if (i < from) scratch_.push_back(i);
    for (std::size_t i = from; i < to; ++i) scratch_.push_back(i);
    for (std::size_t i : visibleList_)
        if (i >= to) scratch_.push_back(i);
    visibleList_.clear();
    for (std::size_t i : scratch_) {
        Item& item = *items[i];
        bool visible = inWindow(item, s, offset);
        item.dirty = visible != item.visible;
        item.visible = visible;
        if (visible) visibleList_.push_back(i);
        if (item.dirty) dirtyList_.push_back(i);
    }
    return static_cast<int>(dirtyList_.size());
}

void UIList::refreshView(bool force) {
    if (walking_) {
        again_ = true;
        againForce_ = againForce_ || force;
        return;
    }
    if (!dirties && !force) return;
    if (!pool) return;
    bool f = force;
    for (int round = 0;; ++round) {
        again_ = againForce_ = false;
        viewPass(f);
        if (!again_) return;
        // Round 0 is the refresh itself, so the error comes after 33 passes. It turns callbacks
        // that never settle into an error instead of an endless loop.
        if (round == MaxRelayouts)
            throw std::logic_error("UIList " + sceneObject().name() + ": callbacks kept changing the records through " +
                                   std::to_string(MaxRelayouts) + " layouts of one refresh");
        // Once forced, the later rounds stay forced, because the pass that was cut short had not
        // yet refreshed the remaining visible records.
        f = f || againForce_;
        again_ = false;
        refreshContentSize();
        refreshPositions();
        if (!dirties && !f) return;
    }
}

void UIList::viewPass(bool force) {
    // The destructor clears the flag even when a callback throws; otherwise later refreshes would
    // only be noted and never run.
    struct Walk {
        bool& flag;
        explicit Walk(bool& f) : flag(f) { flag = true; }
        ~Walk() { flag = false; }
    } walk(walking_);
    // Views record i; false when the walk must stop here (a callback changed the list).
    auto visit = [&](std::size_t i, bool forced) {
        bool goOn;
        try {
            goOn = viewRecord(i, forced);
        } catch (...) {
            interrupted(i);
            throw;
        }
        if (!goOn) {
            again_ = true;
            interrupted(i);
        }
        return goOn;
    };
    // An unforced pass needs only the dirty records. A forced one goes through the whole list,
    // since visible records that did not change get onItemRefresh too.
    const bool fromList = !force && exactLists_ && !*layoutStale_ && placedVersion_ == recordsVersion_;
    if (fromList) {
        scratch_.assign(dirtyList_.begin(), dirtyList_.end());
        for (std::size_t i : scratch_) {
            if (capacity < 1) return;
            if (i >= items.size()) break;
            if (!visit(i, false)) return;
        }
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (capacity < 1) return;
        if (!visit(i, force)) return;
    }
}

bool UIList::viewRecord(std::size_t i, bool force) {
    // Holding the pointer keeps the record alive if a callback removes it from the list.
    ItemPtr item = items[i];
    const std::uint64_t version = recordsVersion_;
    auto changed = [&] { return recordsVersion_ != version || again_; };
    if (item->dirty) {
        item->pending = false;
        item->index = static_cast<int>(i);
        if (item->visible) {
            // A record that only moved keeps its row; one is fetched only when it has none.
            if (!item->go) item->go = pool->fetch();
            if (SceneObject* row = item->go.get()) {
                row->setName("item" + std::to_string(item->id));
                // Layout y grows down the list, so it is negated for the anchored position: y =
                // 110 becomes -110.
                if (auto* rect = row->getComponent<UiRect>()) rect->setAnchoredPosition({item->x, -item->y});
            }
            fire("onItemShow", item);
        } else if (item->go) {
            try {
                // The handler runs while the record still has its row. The row goes back to the
                // pool even if the handler throws, so it is not lost.
                fire("onItemHide", item);
            } catch (...) {
                giveBack(*item);
                throw;
            }
            giveBack(*item);
        }
        if (changed()) return false;
    }
    // In a forced pass a newly shown record gets onItemShow first and then onItemRefresh.
    if (item->visible && force) {
        fire("onItemRefresh", item);
        if (changed()) return false;
    }
    return true;
}

// A pass ended early: the dirty records it did not reach are handled by the next layout.
void UIList::interrupted(std::size_t from) {
    for (std::size_t j = from + 1; j < items.size(); ++j)
        if (items[j]->dirty) items[j]->pending = true;
    *layoutStale_ = true;
}

bool UIList::rowEvent(const SceneObject& row, const char* name) {
    if (!bound(name)) return false;
    // Rows are recycled, so the record is found by searching for the one that holds this row now.
    for (const ItemPtr& item : items)
        if (item->visible && item->go.get() == &row) {
            ItemPtr held = item;  // the handler may remove the record
            fire(name, held);
            return true;
        }
    return false;
}

void UIList::fire(const char* name, const ItemPtr& item) { invokeProxy(name, item, item->args); }

void UIList::giveBack(Item& item) {
    Ref<SceneObject> row = item.go;
    // Cleared before the drop, so the record no longer refers to a row the pool may hand out
    // again, and a second call has nothing to drop.
    item.go = {};
    if (pool && row) pool->drop(row);
}

}  // namespace tw
