// Script binding of the virtual list.
#include "ui/UiListBinding.h"

#include "platform/binding/ClassBinder.h"
#include "platform/engine/StoredMath.h"
#include "ui/UIList.h"

namespace tw {

namespace {

using Item = UIList::Item;

// addItem takes any number of values and returns the new record.
class AddItemOperation final : public Operation {
public:
    // Slot 1 of the Lua stack is the list, so a minimum of 1 lets a script call addItem with no
    // values, which passes empty args on. params names the list alone; variadic covers the rest,
    // up to 1 << 20 (1,048,576).
    AddItemOperation() {
        name = "UIList.addItem";
        minArgs = 1;
        maxArgs = 1 << 20;
        params = {scriptTypeNamer<UIList&>()};
        result = scriptTypeNamer<UIList::ItemPtr>();
        variadic = true;
        description = "Appends a record whose args are the values given, and returns it.";
    }
    // Values start at slot 2: list:addItem(5, "a") gives a stack top of 3 and two values in args.
    // The pointer from get is dereferenced untested, so slot 1 must already be known to hold a
    // UIList.
    int call(lua_State* L) const override {
        UIList& self = *Stack<UIList&>::get(L, 1);
        ScriptValues args;
        // lua_gettop is read again on each pass, so fromStack must leave the stack height as it
        // was; a leftover would be taken as one more value. Counting upwards keeps the script's
        // order.
        for (int i = 2; i <= lua_gettop(L); ++i) args.push_back(ScriptValue::fromStack(L, i));
        return Stack<UIList::ItemPtr>::push(L, self.addItem(std::move(args)));
    }
};

// Builds a setter for one Item member, whose type V is deduced from the member pointer. The
// pointer is captured by value, so the returned lambda stays valid after this function ends.
template <class V>
auto itemField(V Item::*member) {
    return [member](Item& i, V v) {
        i.*member = std::move(v);
        // Runs after the store so that touched already sees the new value; it runs even if the
        // value written equals the old one.
        i.touched();
    };
}

}  // namespace

void bindUiListClasses() {
    defineEnum<UIList::Direction>("UIList.Direction")
        .value("Vertical", UIList::Direction::Vertical)
        .value("Horizontal", UIList::Direction::Horizontal);
    defineEnum<UIList::Align>("UIList.Align")
        .value("Normal", UIList::Align::Normal)
        .value("Center", UIList::Align::Center)
        .value("Invert", UIList::Align::Invert);

    // A member pointer carries no default arguments, so a shorter script call needs its own lambda
    // under the same name, which lets C++ fill in the rest. The short forms differ: refresh()
    // passes true, refreshView() passes false. itemTemplate, view and content are held as Ref,
    // hence the accessor pairs that hand out a raw pointer and wrap the incoming one. Scripts must
    // call slidToPos by that spelling, although it runs slideToPos.
    auto list =
        defineClass<UIList>("UIList").finiteNumbers()
            .base<Proxy>()
            .component()
            .field("direction", &UIList::direction, authored)
            .field("align", &UIList::align, authored)
            .field("padding", &UIList::padding, authored, doc("Inner margins of the content."))
            .field("spacing", &UIList::spacing, authored, doc("Gaps between neighbouring records, across and down."))
            .field("poolSize", &UIList::poolSize, authored, doc("Row objects made in advance; -1 sizes the pool to the view."))
            .field("maxSize", &UIList::maxSize, authored, doc("Most records kept (the oldest go first); negative: no limit."))
            .field("refreshThreshold", &UIList::refreshThreshold, authored)
            .field("debugSize", &UIList::debugSize, authored)
            .property("itemTemplate", [](UIList& l) { return l.itemTemplate.get(); },
                      [](UIList& l, SceneObject* o) { l.itemTemplate = Ref<SceneObject>(o); }, authored,
                      doc("The row template: the content's first child."))
            .property("view", [](UIList& l) { return l.view.get(); }, [](UIList& l, SceneObject* o) { l.view = Ref<SceneObject>(o); },
                      authored, doc("The scroll view's object: the list's first child."))
            .property("content", [](UIList& l) { return l.content.get(); },
                      [](UIList& l, SceneObject* o) { l.content = Ref<SceneObject>(o); }, authored,
                      doc("The scrolled content, parent of the rows: the view's first child."))
            .field("gid", &UIList::gid, doc("The last record id handed out."))
            .property("RectContent", &UIList::RectContent, doc("The content's rectangle."))
            .method("refresh", [](UIList& l) { l.refresh(true); }, doc("Sizes the content, places the records and shows and hides rows."))
            .method("refresh", &UIList::refresh, doc("With force false, fires no onItemRefresh.", {"force"}))
            .method("refreshContentSize", &UIList::refreshContentSize, doc("Sizes the content; returns the records per line."))
            .method("refreshPositions", &UIList::refreshPositions, doc("Places the records; returns how many changed."))
            .method("refreshView", [](UIList& l) { l.refreshView(false); }, doc("Shows and hides the rows of changed records."))
            .method("refreshView", &UIList::refreshView, doc("With force, also fires onItemRefresh for every visible record.", {"force"}))
            .method("removeItem", &UIList::removeItem, doc("Removes the record, hiding its row.", {"item"}))
            .method("removeAt", &UIList::removeAt, doc("Removes the record at the index (from 0).", {"index"}))
            .method("refreshItem", &UIList::refreshItem, doc("Fires onItemRefresh for the record when it is visible.", {"item"}))
            .method("clear", &UIList::clear, doc("Removes every record."))
            .method("getItemList", &UIList::getItemList, doc("The records in display order."))
            .method("getItemCount", &UIList::getItemCount)
            .method("getItem", &UIList::getItem, doc("The record at the index (from 0).", {"index"}))
            .method("loopItems", &UIList::loopItems, doc("Calls callback(item, args...) for every record.", {"callback"}))
            .method("moveTo", &UIList::moveTo, doc("Scrolls at once to the record (nil: to the start).", {"item"}))
            .method("slideTo", [](UIList& l, const UIList::ItemPtr& item) { l.slideTo(item); }, doc("Slides to the record in 0.5 s.", {"item"}))
            .method("slideTo", [](UIList& l, const UIList::ItemPtr& item, ScriptFunction f) { l.slideTo(item, std::move(f)); },
                    doc("", {"item", "luaFunc"}))
            .method("slideTo", &UIList::slideTo, doc("Slides to the record over time seconds, then calls luaFunc.", {"item", "luaFunc", "time"}))
            .method("slidToPos", [](UIList& l, Vec3 pos) { l.slideToPos(pos); }, doc("Slides to the scroll position in 0.5 s.", {"pos"}))
            .method("slidToPos", [](UIList& l, Vec3 pos, ScriptFunction f) { l.slideToPos(pos, std::move(f)); }, doc("", {"pos", "luaFunc"}))
            .method("slidToPos", &UIList::slideToPos,
                    doc("Slides to the scroll position pos (x or y) over time seconds, then calls luaFunc.", {"pos", "luaFunc", "time"}))
            .method("slideToEnd", &UIList::slideToEnd, doc("Slides to the last record, then calls luaFunc.", {"luaFunc"}))
            .describe("A virtualized list: row objects only for the records in view, reported through onItemShow, onItemHide and onItemRefresh; clicks and long presses on rows through onItemClick and onItemLongPress.");
    // The method entries above come from callables with a fixed parameter list, which cannot take
    // an open number of values, so this operation object goes straight into the method table. Its
    // key is the bare method name, while the operation's own name carries the class prefix.
    list.info().methods["addItem"].add(std::make_shared<AddItemOperation>());

    // Each property here has a setter that ends in touched(), so a script's write to a record does
    // not go unnoticed; binding a member directly would lose that call. The empty constructor lets
    // a script make a record without a list.
    defineClass<Item>("UIList.Item").finiteNumbers()
        .constructor<>()
        .property("id", [](Item& i) { return i.id; }, itemField(&Item::id))
        .property("index", [](Item& i) { return i.index; }, itemField(&Item::index))
        .property("visible", [](Item& i) { return i.visible; }, itemField(&Item::visible))
        .property("dirty", [](Item& i) { return i.dirty; }, itemField(&Item::dirty))
        .property("x", [](Item& i) { return i.x; }, itemField(&Item::x))
        .property("y", [](Item& i) { return i.y; }, itemField(&Item::y))
        .property("go", [](Item& i) { return i.go.get(); }, [](Item& i, SceneObject* o) {
            // itemField does not fit here: its setter would take the member's own Ref type,
            // whereas this one receives a raw pointer and wraps it.
            i.go = Ref<SceneObject>(o);
            i.touched();
        })
        .property("args", [](Item& i) { return i.args; }, itemField(&Item::args))
        .describe("One record of a UIList: its id, place, visibility, row object and the script's values.");
}

}  // namespace tw
