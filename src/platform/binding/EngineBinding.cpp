/*
 * Registers the engine's objects, components, services and helper types with the script binding,
 * so that Lua code can reach them by name. bindEngineTypes is the way in: it runs its
 * registrations once per process, handing the larger groups to bindSceneObject, bindComponent and
 * bindServices. Most entries are small lambdas that adapt an engine call to what a script can pass
 * or receive, turning enums into integers, references into pointers and a missing value into null
 * or an empty optional. Lambdas that need the running engine ask for it when the script calls
 * them, not when they are registered. Bad arguments are reported by throwing, while a lookup that
 * finds nothing mostly returns null.
 */
#include "platform/binding/EngineBinding.h"

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/binding/ClassBinder.h"

namespace tw {
namespace {

// Looked up afresh on each call. Registrations are made once and outlive the call that made them,
// so a lambda that captured an Engine reference at binding time would stay tied to that one
// engine.
Engine& engine() { return Engine::current(); }

// The script-facing log: static operations only.
struct DebugLog {};

// A component type as scripts name it: its name, or its class table (obj:GetComponent(UiRect)).
struct ComponentTypeArg {
    // Null when a name matched no component type. It is a borrowed pointer to the factory that the
    // registered TypeInfo holds, so this struct must not delete it.
    const ComponentFactory* type = nullptr;
    // Kept even when the lookup failed, because AddComponent puts it in its error message.
    std::string name;
};

}  // namespace

// The unnamed namespace is closed before this and reopened afterwards because a template
// specialization has to be declared in a namespace enclosing the primary template, here tw.
template <>
struct IsWrapperType<ComponentTypeArg> : std::true_type {};
template <>
struct Stack<ComponentTypeArg> : StackDefaults<ComponentTypeArg> {
    // Accepts two spellings of a type. A class table is tried first and must belong to a
    // component; a string is looked up in the registry. An unknown name is not an error here: it
    // gives a null type with the name filled in, and each caller decides what that means.
    // GetComponent answers null, AddComponent throws.
    static ComponentTypeArg get(lua_State* L, int i) {
        if (const TypeInfo* info = binding::classOf(L, i)) {
            // A class table names an existing type, so one without a component factory can only be
            // a wrong argument and is refused at once, unlike an unknown name.
            if (!info->component) throw ArgError(i, info->name + " is not a component type");
            return {info->component.get(), info->name};
        }
        // Compares the exact type because lua_isstring would also accept a number, and
        // lua_tostring would then convert that stack slot to a string in place.
        if (lua_type(L, i) != LUA_TSTRING) expected(L, i, "component type name or class");
        // Copied into a std::string because Lua's own pointer is only good while the value stays
        // reachable in the Lua state.
        std::string name = lua_tostring(L, i);
        const TypeInfo* t = TypeRegistry::findComponent(name);
        return {t ? t->component.get() : nullptr, name};
    }
};

namespace {

// Fills the binder with the script view of a scene object. Instance entries receive the object as
// their first parameter; the static ones, Create, Find, Destroy and KeepAcrossSceneLoads, go
// through the current engine instead.
void bindSceneObject(ClassBinder<SceneObject>& c) {
    c.finiteNumbers()
        .property("name", &SceneObject::name, [](SceneObject& o, const std::string& n) { o.setName(n); })
        .property("activeSelf", &SceneObject::activeSelf)
        .property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .method("SetActive", &SceneObject::setActive)
        .property("parent", &SceneObject::parent)
        .method("SetParent", &SceneObject::setParent)
        .property("childCount", [](SceneObject& o) { return static_cast<int>(o.children().size()); })
        .method("GetChild", [](SceneObject& o, int i) -> SceneObject* {
            // Indices count from zero, not from one as in Lua tables: with three children, 0 to 2
            // are valid, while -1 and 3 give null. A script can therefore walk the children until
            // it gets nothing back.
            if (i < 0 || i >= static_cast<int>(o.children().size())) return nullptr;
            // The cast to an unsigned type relies on the negative check above. The pointer is
            // borrowed; the parent's list keeps owning the child.
            return o.children()[static_cast<std::size_t>(i)].get();
        })
        .method("FindChild", [](SceneObject& o, const std::string& path) { return o.findChild(path); })
        .method("FindById", [](SceneObject& o, const std::string& id) { return ObjectTemplate::findById(o, id); },
                doc("This object or the first below it authored with that \"id\" in its template or scene file, or nil: a "
                    "copy's parts are found by their ids, whatever the copy is named.", {"id"}))
        .property("authoredId", [](SceneObject& o) -> std::optional<std::string> {
            // A null pointer means that the object has no authored id, which becomes an empty
            // optional. Otherwise the string is copied, so the result does not depend on the
            // template's storage.
            const std::string* id = ObjectTemplate::authoredId(o);
            if (!id) return std::nullopt;
            return *id;
        }, doc("The \"id\" the object was authored with, or nil."))
        .property("position", &SceneObject::position, &SceneObject::setPosition)
        .property("layer", &SceneObject::layer, &SceneObject::setLayer, doc("0..31; cameras draw the layers of their culling mask."))
        .property("localPosition", [](SceneObject& o) -> Vec3 { return o.localPosition; },
                  [](SceneObject& o, Vec3 v) { o.localPosition = v; })
        .property("localScale", [](SceneObject& o) -> Vec3 { return o.localScale; }, [](SceneObject& o, Vec3 v) { o.localScale = v; })
        .method("SetLocalEulerAngles", [](SceneObject& o, float x, float y, float z) {
            // Replaces the whole local rotation instead of adding to it: calling with (0, 90, 0)
            // and then (0, 0, 45) leaves only the second.
            o.localRotation = Quat::fromEuler({x, y, z});
        })
        // The component of the type given by name or class table, or nil.
        .method("GetComponent", [](SceneObject& o, const ComponentTypeArg& type) -> SceneComponent* {
            // An unknown type name gives the same answer as a known type that the object lacks, so
            // a misspelt name is not reported here.
            return type.type ? type.type->findOn(o) : nullptr;
        }, doc("The component of the type given by name or class table, or nil.", {"type"}))
        .method("AddComponent", [](SceneObject& o, const ComponentTypeArg& type) -> SceneComponent* {
            // Unlike GetComponent, this cannot go on without a factory, so the unknown name is
            // reported to the caller.
            if (!type.type) throw std::invalid_argument("unknown component type " + type.name);
            // The new component and the hooks come from the same factory and must stay paired,
            // since the hooks are written for that component type. attach returns a reference to
            // the attached component, whose address is handed to the script.
            return &o.attach(type.type->make(), type.type->hooks);
        }, doc("Attaches a new component of the type given by name or class table.", {"type"}))
        .staticMethod("Create", [](const std::string& name, SceneObject* parent) { return &engine().createObject(name, parent); },
                      defaults(static_cast<SceneObject*>(nullptr)))
        .staticMethod("Find", [](const std::string& name) { return engine().find(name); })
        .staticMethod("Destroy", [](SceneObject& o, double delay) { engine().destroy(o, delay); }, defaults(0.0))
        .staticMethod("KeepAcrossSceneLoads", [](SceneObject& o) { engine().keepAcrossSceneLoads(o); }, doc("", {"object"}))
        .describe("An object of the scene hierarchy: name, active flag, parent, children and components.");
}

// Fills the binder with what every component offers scripts: its object, its enabled state and its
// tasks. Destroy here takes no delay, unlike the one for scene objects.
void bindComponent(ClassBinder<SceneComponent>& c) {
    c.property("sceneObject", [](SceneComponent& s) -> SceneObject* { return &s.sceneObject(); })
        .property("enabled", &SceneComponent::enabled, &SceneComponent::setEnabled)
        .property("isActiveAndEnabled", &SceneComponent::isActiveAndEnabled)
        .method("StartTask", [](SceneComponent& s, std::shared_ptr<FrameTask> task) -> double {
            // Starting moves the task out of the shared handle, but the script may still hold that
            // handle. This check turns a second StartTask with it, or a null handle, into an
            // error.
            if (!task || !task->valid()) throw std::invalid_argument("the task was already started");
            // The id travels as a double, the usual Lua number, and StopTask casts it back to
            // TaskId. A double holds whole numbers exactly up to 2^53, so ids below that survive
            // the round trip.
            return static_cast<double>(s.startTask(std::move(*task)));
        })
        .method("StopTask", [](SceneComponent& s, double id) { s.stopTask(static_cast<TaskId>(id)); })
        .method("StopAllTasks", &SceneComponent::stopAllTasks)
        .staticMethod("Destroy", [](SceneComponent& s) { engine().destroy(s); }, doc("", {"component"}))
        .describe("A behaviour attached to a scene object; the engine calls its hooks.");
}

// Registers the engine-wide services as classes with static members, along with the Touch and
// KeyCode types that input uses. A property given only a getter has no setter registered; one with
// a second lambda writes straight through to the current engine.
void bindServices() {
    defineClass<Time>("Time").finiteNumbers()
        .staticProperty("deltaTime", [] { return engine().time.deltaTime; })
        .staticProperty("unscaledDeltaTime", [] { return engine().time.unscaledDeltaTime; })
        .staticProperty("time", [] { return engine().time.time; })
        .staticProperty("unscaledTime", [] { return engine().time.unscaledTime; })
        .staticProperty("timeScale", [] { return engine().time.timeScale; }, [](double v) { engine().time.timeScale = v; })
        .staticProperty("fixedDeltaTime", [] { return engine().time.fixedDeltaTime; },
                        [](double v) { engine().time.fixedDeltaTime = v; })
        .staticProperty("maximumDeltaTime", [] { return engine().time.maximumDeltaTime; },
                        [](double v) { engine().time.maximumDeltaTime = v; })
        .staticProperty("realtimeSinceStartup", [] { return engine().realtimeNow(); },
                        doc("Wall-clock seconds since start-up, read at the moment of the call."))
        .staticProperty("frameCount", [] { return engine().time.frameCount; })
        .describe("The game clock.");
    // The platform is handed over as the enum's integer value, so reordering that enum would
    // change the numbers scripts compare against.
    defineClass<Application>("Application")
        .staticProperty("runInBackground", [] { return engine().application.runInBackground; },
                        [](bool v) { engine().application.runInBackground = v; })
        .staticProperty("targetFrameRate", [] { return engine().application.targetFrameRate; },
                        [](int v) { engine().application.targetFrameRate = v; })
        .staticProperty("dataPath", [] { return engine().application.dataPath; })
        .staticProperty("persistentDataPath", [] { return engine().application.persistentDataPath; })
        .staticProperty("platform", [] { return static_cast<int>(engine().application.platform); })
        .staticMethod("Quit", [] { engine().application.quit(); })
        .describe("Application facts and settings.");
    defineClass<Screen>("Screen")
        .staticProperty("sleepTimeout", [] { return engine().screen.sleepTimeout; },
                        [](int v) { engine().screen.sleepTimeout = v; })
        .staticProperty("width", [] { return engine().screen.width; })
        .staticProperty("height", [] { return engine().screen.height; })
        .describe("The screen's size and sleep time-out.");
    // A plain record of one touch. Its phase goes out as an integer, so scripts compare it with
    // numbers.
    defineClass<Touch>("Touch")
        .field("fingerId", &Touch::fingerId)
        .field("x", &Touch::x)
        .field("y", &Touch::y)
        .property("phase", [](Touch& t) { return static_cast<int>(t.phase); })
        .describe("One touch of the screen.");
    auto keys = defineEnum<KeyCode>("KeyCode");
    // The names come from the engine's own table, so a key added there becomes available to
    // scripts without a change here.
    for (const auto& [name, key] : keyCodeNames()) keys.value(name, key);
    keys.describe("Keyboard keys; a key's name (\"Escape\", \"A\", \"Alpha1\") serves wherever a KeyCode does. The Android "
                  "back button is Escape.");
    defineClass<Input>("Input")
        .staticMethod("GetKey", [](KeyCode k) { return engine().input.getKey(k); },
                      doc("Whether the key is held, or was pressed in this frame.", {"key"}))
        .staticMethod("GetKeyDown", [](KeyCode k) { return engine().input.getKeyDown(k); },
                      doc("Whether the key went down in this frame (the Android back button is Escape).", {"key"}))
        .staticMethod("GetKeyUp", [](KeyCode k) { return engine().input.getKeyUp(k); },
                      doc("Whether the key went up in this frame.", {"key"}))
        .staticProperty("anyKey", [] { return engine().input.anyKey(); })
        .staticProperty("anyKeyDown", [] { return engine().input.anyKeyDown(); })
        .staticProperty("mousePosition", [] {
            Vec2 p = engine().input.mousePosition();
            // The mouse position is two-dimensional; z is filled with 0 so that scripts get the
            // same Vec3 type as for object positions.
            return Vec3{p.x, p.y, 0};
        }, doc("In screen pixels from the bottom-left corner."))
        .staticMethod("GetMouseButton", [](int b) { return engine().input.getMouseButton(b); },
                      doc("Whether the button (0 left, 1 right, 2 middle) is held, or was pressed in this frame.", {"button"}))
        .staticMethod("GetMouseButtonDown", [](int b) { return engine().input.getMouseButtonDown(b); },
                      doc("Whether the button went down in this frame.", {"button"}))
        .staticMethod("GetMouseButtonUp", [](int b) { return engine().input.getMouseButtonUp(b); },
                      doc("Whether the button went up in this frame.", {"button"}))
        .staticProperty("mouseScrollDelta", [] { return engine().input.mouseScrollDelta(); },
                        doc("The wheel steps of this frame (y up, x right)."))
        .staticProperty("multiTouchEnabled", [] { return engine().input.multiTouchEnabled; },
                        [](bool v) { engine().input.multiTouchEnabled = v; })
        .staticProperty("touchCount", [] { return engine().input.touchCount(); })
        .staticMethod("GetTouch", [](int i) {
            auto touches = engine().input.touches();
            // Counts from zero and throws outside the range, where GetChild returns null: with two
            // touches, 0 and 1 are valid and 2 gives "no touch 2".
            if (i < 0 || i >= static_cast<int>(touches.size())) throw std::out_of_range("no touch " + std::to_string(i));
            return touches[static_cast<std::size_t>(i)];
        }, doc("", {"index"}))
        .staticProperty("clipboard", [] { return engine().input.clipboard(); },
                        [](const std::string& text) { engine().input.setClipboard(text); }, doc("The system clipboard's text."))
        .staticMethod("PressKey", [](KeyCode k) { engine().input.pressKey(k); },
                      doc("Injects a press and release of the key, seen in the next frame.", {"key"}))
        .staticMethod("KeyDown", [](KeyCode k) { engine().input.keyDown(k); }, doc("Injects the key going down.", {"key"}))
        .staticMethod("KeyUp", [](KeyCode k) { engine().input.keyUp(k); }, doc("Injects the key going up.", {"key"}))
        .staticMethod("TypeText", [](const std::string& text) { engine().input.typeText(text); },
                      doc("Injects typed UTF-8 text, for the focused input field.", {"text"}))
        .staticMethod("Compose", [](const std::string& text) { engine().input.compose(text); },
                      doc("Injects the input method's composition (empty ends it).", {"text"}))
        .staticMethod("MoveMouse", [](float x, float y) { engine().input.moveMouse({x, y}); },
                      doc("Injects the mouse moving to a screen point.", {"x", "y"}))
        .staticMethod("MouseButton", [](int b, bool down, float x, float y) { engine().input.mouseButton(b, down, {x, y}); },
                      doc("Injects a mouse button going down or up at a screen point.", {"button", "down", "x", "y"}))
        .staticMethod("Scroll", [](float x, float y) { engine().input.scroll({x, y}); },
                      doc("Injects wheel steps (y up, x right) at the mouse's position.", {"x", "y"}))
        .describe("Keys, the mouse, the wheel and touches of this frame, and their injection for tests and bots: injected "
                  "input takes the window's path and is seen from the next frame on.");
}

}  // namespace

// Must run before scripts use any of these classes. Calling it again is harmless, as the flag
// makes later calls return at once.
void bindEngineTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before the first registration, so a call made while binding is still under way returns
    // too instead of registering the same classes twice.
    bound = true;
    bindValueTypes();
    // Held in a named variable because bindSceneObject takes the binder by non-const reference,
    // which a temporary cannot bind to. The component binder below is held for the same reason.
    auto object = defineClass<SceneObject>("SceneObject");
    bindSceneObject(object);
    auto component = defineClass<SceneComponent>("SceneComponent");
    bindComponent(component);
    defineClass<FrameTask>("FrameTask").property("done", &FrameTask::done).describe("A routine stepped once per frame on its component.");
    defineClass<ObjectTemplate>("ObjectTemplate")
        .staticMethod("Load", [](const std::string& path) {
            // fromFile gives a shared pointer to a const template, while the methods bound here
            // take a non-const one. The cast changes only the type: the result shares ownership
            // with the original pointer and nothing is copied.
            return std::const_pointer_cast<ObjectTemplate>(ObjectTemplate::fromFile(path));
        }, doc("Reads a stored object file.", {"path"}))
        .method("Instantiate", [](ObjectTemplate& t, SceneObject* parent) -> SceneObject* {
            auto roots = t.instantiate(engine(), parent, true);
            // A stored file may hold several roots or none. All of them are built, but only the
            // first is returned: roots {a, b} give a, and an empty file gives null.
            return roots.empty() ? nullptr : roots.front();
        }, defaults(static_cast<SceneObject*>(nullptr)), doc("Builds a copy under parent and returns its first root.", {"parent"}))
        .describe("A stored object hierarchy (a scene or a template) that can be instantiated.");
    bindServices();
    defineClass<WebRequest>("WebRequest")
        .staticMethod("Get", [](const std::string& url, StringMap headers) { return WebRequest::get(url, headers); },
                      defaults(StringMap{}))
        .staticMethod("Post", [](const std::string& url, const std::string& body, StringMap headers) {
            return WebRequest::post(url, body, headers);
        }, defaults(StringMap{}))
        .property("isDone", &WebRequest::isDone)
        .property("error", &WebRequest::error)
        .property("text", &WebRequest::text)
        .property("responseCode", &WebRequest::responseCode)
        .property("url", &WebRequest::url)
        .describe("An HTTP GET or POST, polled once per frame.");
    // Exposes the map type that WebRequest takes for its headers. Add refuses an existing key, Set
    // overwrites it, and Get and Remove report a missing key through their result instead of
    // throwing.
    defineClass<StringMap>("StringDictionary")
        .constructor<>()
        .method("Add", [](StringMap& m, const std::string& k, const std::string& v) {
            // emplace leaves an existing entry untouched and reports false. After Add("a", "1"), a
            // call of Add("a", "2") throws and "a" still holds "1".
            if (!m.emplace(k, v).second) throw std::invalid_argument("an entry with the key " + k + " already exists");
        }, doc("Adds an entry; the key must be new.", {"key", "value"}))
        .method("Set", [](StringMap& m, const std::string& k, const std::string& v) { m[k] = v; }, doc("", {"key", "value"}))
        .method("Get", [](StringMap& m, const std::string& k) -> std::optional<std::string> {
            // Uses find because operator[] would insert an empty entry for a missing key, and a
            // mere read would then change Count and ContainsKey.
            auto it = m.find(k);
            if (it == m.end()) return std::nullopt;
            // A stored empty string is returned as such, so scripts can tell it from an absent
            // key.
            return it->second;
        }, doc("The value of the key, or nil.", {"key"}))
        .method("ContainsKey", [](StringMap& m, const std::string& k) { return m.count(k) > 0; }, doc("", {"key"}))
        .method("Remove", [](StringMap& m, const std::string& k) { return m.erase(k) > 0; }, doc("", {"key"}))
        .property("Count", [](StringMap& m) { return static_cast<int>(m.size()); })
        .describe("A string-to-string dictionary; a Lua table of strings serves as well.");
    // The process's preferences, static operations only, as scripts know them.
    defineClass<PrefsStore>("PrefsStore")
        .staticMethod("GetString", [](const std::string& k, const std::string& fallback) { return engine().prefs().GetString(k, fallback); },
                      defaults(std::string()))
        .staticMethod("SetString", [](const std::string& k, const std::string& v) { engine().prefs().SetString(k, v); })
        .staticMethod("GetInt", [](const std::string& k, int fallback) { return engine().prefs().GetInt(k, fallback); }, defaults(0))
        .staticMethod("SetInt", [](const std::string& k, int v) { engine().prefs().SetInt(k, v); })
        .staticMethod("GetFloat", [](const std::string& k, float fallback) { return engine().prefs().GetFloat(k, fallback); },
                      defaults(0.0f))
        .staticMethod("SetFloat", [](const std::string& k, float v) { engine().prefs().SetFloat(k, v); })
        .staticMethod("HasKey", [](const std::string& k) { return engine().prefs().HasKey(k); })
        .staticMethod("DeleteKey", [](const std::string& k) { engine().prefs().DeleteKey(k); })
        .staticMethod("DeleteAll", [] { engine().prefs().DeleteAll(); })
        .staticMethod("Save", [] { engine().prefs().Save(); })
        .describe("The process's persistent preferences (a JSON file in the persistent data directory).");
    // DebugLog has no members and serves only as the type that defineClass needs; both calls go
    // straight to the engine's Log.
    defineClass<DebugLog>("Debug")
        .staticMethod("Log", [](const std::string& text) { Log::info(text); }, doc("", {"text"}))
        .staticMethod("LogError", [](const std::string& text) { Log::error(text); }, doc("", {"text"}))
        .describe("The engine's log.");
}

}  // namespace tw
