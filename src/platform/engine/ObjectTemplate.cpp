/*
 * Turns JSON text into a template of scene objects and builds live objects from it. Parsing
 * expands nested templates first and validates the result. Instantiating works in passes: build
 * the objects with inactive roots, gathering ids and component fields; load the fields once the
 * ids are known; check the components; then set the roots' active flags. A built object keeps a
 * pointer to its stored JSON together with the template that owns it, and cloning and id lookup
 * read that stored form, not the live state.
 */
#include "platform/engine/ObjectTemplate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/TemplateNesting.h"
#include "platform/engine/TypeInfo.h"

namespace tw {
namespace {

using nlohmann::json;

// Throws at the first problem found. The caller passes one id set for the whole document, so the
// same id under two different roots is a duplicate too. Roots start at depth 1. build() reads
// names and component types without checking them again, so it relies on this having passed.
void validateObject(const json& o, std::set<std::string>& ids, const std::string& where, int depth) {
    if (depth > ObjectTemplate::MaxDepth)
        throw StoredObjectError(where + ": objects nest deeper than " + std::to_string(ObjectTemplate::MaxDepth) + " levels");
    if (!o.is_object()) throw StoredObjectError(where + ": an object must be a JSON object");
    if (!o.contains("name") || !o["name"].is_string()) throw StoredObjectError(where + ": an object needs a \"name\" string");
    const std::string at = where + ": object " + o["name"].get<std::string>();
    if (o.contains("id")) {
        if (!o["id"].is_string()) throw StoredObjectError(at + ": \"id\" must be a string");
        if (!ids.insert(o["id"].get<std::string>()).second)
            throw StoredObjectError(at + ": duplicate id " + o["id"].get<std::string>());
    }
    if (o.contains("active") && !o["active"].is_boolean()) throw StoredObjectError(at + ": \"active\" must be a boolean");
    for (const char* key : {"position", "rotation", "scale"})
        if (o.contains(key)) {
            try {
                // A trial decode whose result is dropped: the value is held to the same rules
                // build() will apply, but fails before any object exists.
                StoredValue<Vec3>::decode(o[key], {});
            } catch (const StoredObjectError& e) {
                throw StoredObjectError(at + ": \"" + key + "\": " + e.what());
            }
        }
    if (o.contains("components")) {
        if (!o["components"].is_array()) throw StoredObjectError(at + ": \"components\" must be an array");
        for (const auto& c : o["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                throw StoredObjectError(at + ": a component needs a \"type\" string");
            const TypeInfo* type = TypeRegistry::findComponent(c["type"].get<std::string>());
            if (!type) throw StoredObjectError(at + ": unknown component type " + c["type"].get<std::string>());
            if (c.contains("fields")) {
                if (!c["fields"].is_object()) throw StoredObjectError(at + ": \"fields\" must be an object");
                // Only the field names are checked here. The values are decoded in loadFields(),
                // where the ids they may refer to are known.
                for (const auto& [name, value] : c["fields"].items())
                    if (!type->findAuthored(name))
                        throw StoredObjectError(at + ": component " + type->name + " has no authored field " + name);
            }
        }
    }
    if (o.contains("children")) {
        if (!o["children"].is_array()) throw StoredObjectError(at + ": \"children\" must be an array");
        for (const auto& child : o["children"]) validateObject(child, ids, where, depth + 1);
    }
}

// The levels of a validated stored object: 1 for one without children.
int storedHeight(const json& o) {
    // A leaf keeps 0 here and returns 1; an object whose child has a child of its own gets 2 from
    // below and returns 3.
    int below = 0;
    if (o.contains("children"))
        for (const auto& child : o["children"]) below = std::max(below, storedHeight(child));
    return below + 1;
}

// Refuses, before anything is built, a copy that would nest deeper than the scene allows.
void requireFits(const json& o, SceneObject* parent, const std::string& origin) {
    try {
        SceneObject::requireNestingFits(parent, storedHeight(o), o["name"].get<std::string>());
    } catch (const std::invalid_argument& e) {
        throw StoredObjectError(origin + ": " + e.what());
    }
}

// A component's fields, set aside until the objects are built. The fields and folder pointers lead
// into the template, so the template must outlive the list.
struct PendingFields {
    SceneComponent* component;
    const TypeInfo* type;
    const json* fields;
    std::string where;
    const std::string* folder;  // where the object's relative file paths point
};

// Creates the object and its descendants, parents first, and records their ids. Component fields
// are only queued in pending, because a reference may name an object that comes later in the
// document. The folder pointer is passed down the recursion, so a noted folder holds for that
// object's whole subtree, unless a descendant notes another.
SceneObject& build(Engine& engine, const json& o, SceneObject* parent, bool activeOverride, StoredObjectIds& ids,
                   std::vector<PendingFields>& pending, const std::string& origin,
                   const std::shared_ptr<const ObjectTemplate>& file, const std::string* folder) {
    // A copy of a template from another folder notes its own (TemplateNesting.h).
    if (auto own = o.find("@folder"); own != o.end() && own->is_string()) folder = own->get_ptr<const std::string*>();
    SceneObject& object = engine.createObject(o["name"].get<std::string>(), parent);
    // Callers pass false for the top object, so it is still inactive while fields load; children
    // get their stored flag.
    object.setActive(activeOverride);
    // Holding the template through a shared pointer keeps the address of its JSON node valid for
    // as long as the object refers to it.
    object.storedOrigin = std::make_shared<const StoredOrigin>(StoredOrigin{file, &o});
    if (o.contains("id")) ids[o["id"].get<std::string>()] = &object;
    if (o.contains("position")) object.localPosition = StoredValue<Vec3>::decode(o["position"], ids);
    // Stored as Euler angles in degrees: 90 about z alone becomes the quaternion z = sin 45 =
    // 0.707, w = cos 45 = 0.707.
    if (o.contains("rotation")) object.localRotation = Quat::fromEuler(StoredValue<Vec3>::decode(o["rotation"], ids));
    if (o.contains("scale")) object.localScale = StoredValue<Vec3>::decode(o["scale"], ids);
    if (o.contains("components"))
        for (const auto& c : o["components"]) {
            const TypeInfo* type = TypeRegistry::findComponent(c["type"].get<std::string>());
            SceneComponent& component = object.attach(type->component->make(), type->component->hooks);
            if (c.contains("fields"))
                pending.push_back({&component, type, &c["fields"], origin + ": object " + object.name(), folder});
        }
    if (o.contains("children"))
        for (const auto& child : o["children"])
            build(engine, child, &object, child.value("active", true), ids, pending, origin, file, folder);
    return object;
}

// Sets the authored fields of one component: those of its bases first, each class's in the order it
// declares them, so a setter sees the fields it depends on (a Slider's range before its value).
void loadFields(const PendingFields& p, StoredObjectIds& ids) {
    // One ids object serves components from different folders, so the folder must be set anew for
    // each, before any of its fields load.
    ids.folder = *p.folder;
    std::vector<const TypeInfo*> chain;
    // Walks from the component's type up to its bases, inserting at the front: for C derived from
    // B derived from A, the chain reads A, B, C.
    for (const TypeInfo* t = p.type; t; t = t->base) chain.insert(chain.begin(), t);
    void* self = p.type->component->self(*p.component);
    for (const TypeInfo* t : chain) {
        // The loader takes an untyped pointer, so it must be given the part of the object that
        // belongs to the class declaring the field; a base may lie at another address than the
        // whole.
        void* asT = p.type->castTo(self, t);
        for (const auto& field : t->authored) {
            // The loop follows the declared fields, so the order of keys in the JSON has no
            // effect. A field missing from the JSON is not loaded, and the component keeps the
            // value it was made with.
            auto value = p.fields->find(field.name);
            if (value == p.fields->end()) continue;
            try {
                field.load(asT, *value, ids);
            } catch (const std::exception& e) {
                throw StoredObjectError(p.where + ": " + p.type->name + "." + field.name + ": " + e.what());
            }
        }
    }
}

}  // namespace

const std::vector<std::pair<std::string, long long>>& storedEnumMembers(const std::type_info& type) {
    return TypeRegistry::of(type).enumMembers;
}

long long storedEnumNumber(const std::type_info& type, double value) {
    const TypeInfo& info = TypeRegistry::of(type);
    // The check comes before the cast because converting a double outside the range of long long
    // is undefined.
    if (!isEnumMember(info, value)) throw StoredObjectError(noEnumMember(info, enumNumberText(value)));
    return static_cast<long long>(value);
}

// The path serves both as the name in error messages and as the document's own path for nesting.
// Its parent is the folder for relative paths: ui/menu.json gives ui.
std::shared_ptr<const ObjectTemplate> ObjectTemplate::fromFile(const std::string& path) {
    std::optional<std::string> text = readFileIfPresent(path);
    if (!text) throw StoredObjectError("cannot read stored objects file " + path);
    return parse(*text, path, std::filesystem::path(path).parent_path().string(), path);
}

std::shared_ptr<const ObjectTemplate> ObjectTemplate::fromJson(const std::string& text, const std::string& origin) {
    return parse(text, origin, {}, {});
}

std::shared_ptr<const ObjectTemplate> ObjectTemplate::fromJson(const std::string& text, const std::string& origin, const std::string& name,
                                                               const std::function<std::optional<std::string>(const std::string&)>& read) {
    return parse(text, origin, {}, name, read);
}

std::shared_ptr<const ObjectTemplate> ObjectTemplate::parse(const std::string& text, const std::string& origin, std::string folder,
                                                            const std::string& path,
                                                            const std::function<std::optional<std::string>(const std::string&)>& read) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // e.byte is the 1-based offset of the character that broke the syntax.
        std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < end; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw StoredObjectError(origin + ": not valid JSON at line " + std::to_string(line) + ", column " +
                                std::to_string(column));
    } catch (const json::out_of_range&) {
        // The reader refuses a number literal beyond what a double can hold.
        throw StoredObjectError(origin + ": not valid JSON: number overflow");
    }
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
        throw StoredObjectError(origin + ": expected {\"objects\": [...]}");
    // Expansion edits the document in place and must come before validation, so that depth, ids
    // and component types are checked on the objects that will really be built.
    TemplateNesting::expand(doc, origin, folder, path, read);
    std::shared_ptr<const ObjectTemplate> stored(new ObjectTemplate(std::move(doc), origin, std::move(folder)));
    std::set<std::string> ids;
    for (const auto& o : stored->doc_["objects"]) validateObject(o, ids, origin, 1);
    return stored;
}

void ObjectTemplate::validate() const {
    // Component types may have been registered after the file was read; check again before building.
    std::set<std::string> ids;
    for (const auto& o : doc_["objects"]) validateObject(o, ids, origin_, 1);
}

// No object is created until the whole document has validated and each root is known to fit under
// the parent. The roots share one id map, so a field in one root can refer to an object in
// another. On failure the roots are destroyed before the exception leaves.
std::vector<SceneObject*> ObjectTemplate::instantiate(Engine& engine, SceneObject* parent, bool asClone) const {
    validate();
    for (const auto& o : doc_["objects"]) requireFits(o, parent, origin_);
    StoredObjectIds ids;
    std::vector<PendingFields> pending;
    std::vector<SceneObject*> roots;
    for (const auto& o : doc_["objects"]) {
        SceneObject& root = build(engine, o, parent, false, ids, pending, origin_, shared_from_this(), &folder_);
        // Only roots get the suffix: Door becomes Door(Clone), its children keep their names. The
        // queued error texts were made before this and show the stored name.
        if (asClone) root.setName(root.name() + "(Clone)");
        roots.push_back(&root);
    }
    try {
        for (const auto& p : pending) loadFields(p, ids);
    } catch (...) {
        for (auto* root : roots) engine.destroyImmediate(*root);
        throw;
    }
    try {
        // Runs after the fields of all the components are loaded, so a check may depend on other
        // fields or objects. The explicit stack visits the live tree, not the JSON.
        std::vector<const SceneObject*> walk(roots.begin(), roots.end());
        while (!walk.empty()) {
            const SceneObject* o = walk.back();
            walk.pop_back();
            for (const auto& c : o->components()) c->checkStoredForm();
            for (const auto& child : o->children()) walk.push_back(child.get());
        }
    } catch (const StoredObjectError&) {
        // A StoredObjectError is passed on unchanged; the handler below puts the origin in front
        // of other errors.
        for (auto* root : roots) engine.destroyImmediate(*root);
        throw;
    } catch (const std::exception& e) {
        for (auto* root : roots) engine.destroyImmediate(*root);
        throw StoredObjectError(origin_ + ": " + e.what());
    }
    const auto& objects = doc_["objects"];
    // Roots were added in document order, so index i names the same object in both lists. A
    // missing flag means active.
    for (std::size_t i = 0; i < roots.size(); ++i) roots[i]->setActive(objects[i].value("active", true));
    return roots;
}

// Refuses an object whose stored fields refer outside its own subtree, since clone() knows only
// the ids it builds itself. Values changed at run time are not looked at. An object without a
// stored form passes here; clone() is what refuses it.
void ObjectTemplate::checkClonable(const SceneObject& original, const std::string& role) {
    const StoredOrigin* from = original.storedOrigin.get();
    if (!from || !from->file || !from->object) return;
    // The ids the subtree defines, then every reference its fields make, at any depth of a value.
    std::set<std::string> inside;
    std::vector<const json*> walk{from->object};
    while (!walk.empty()) {
        const json* o = walk.back();
        walk.pop_back();
        if (o->contains("id") && (*o)["id"].is_string()) inside.insert((*o)["id"].get<std::string>());
        if (o->contains("children") && (*o)["children"].is_array())
            for (const auto& child : (*o)["children"]) walk.push_back(&child);
    }
    // The first walk has emptied the stack. Checking needs a second walk because a reference may
    // name an id found later in the tree.
    walk.push_back(from->object);
    while (!walk.empty()) {
        const json& o = *walk.back();
        walk.pop_back();
        if (o.contains("components") && o["components"].is_array())
            for (const auto& c : o["components"]) {
                if (!c.contains("fields") || !c["fields"].is_object()) continue;
                for (const auto& [field, value] : c["fields"].items()) {
                    std::vector<const json*> values{&value};
                    while (!values.empty()) {
                        const json& v = *values.back();
                        values.pop_back();
                        // An object with a string under "ref" is a reference wherever it sits,
                        // even in a list inside another value; nothing below it is searched.
                        if (v.is_object() && v.contains("ref") && v["ref"].is_string()) {
                            const std::string id = v["ref"].get<std::string>();
                            if (!inside.count(id))
                                throw StoredObjectError(from->file->origin_ + ": object " + o.value("name", std::string()) + ": " +
                                                        c.value("type", std::string()) + "." + field + ": the reference to \"" + id +
                                                        "\" leaves " + original.name() + ", " + role +
                                                        ", which is copied on its own: it reaches only objects inside itself");
                            continue;
                        }
                        if (v.is_array() || v.is_object())
                            for (const auto& inner : v) values.push_back(&inner);
                    }
                }
            }
        if (o.contains("children") && o["children"].is_array())
            for (const auto& child : o["children"]) walk.push_back(&child);
    }
}

// The result points into the template's JSON, so it must not be kept beyond the life of that
// template. Null means no stored form or no id.
const std::string* ObjectTemplate::authoredId(const SceneObject& object) {
    const StoredOrigin* from = object.storedOrigin.get();
    if (!from || !from->object) return nullptr;
    const json& o = *from->object;
    auto id = o.find("@id");  // inside a copy of an included template: its id as authored there
    if (id == o.end()) id = o.find("id");
    return id != o.end() && id->is_string() ? id->get_ptr<const std::string*>() : nullptr;
}

// Searches depth first, starting with the root itself. Children are pushed in reverse so that the
// first is popped first: with children a and b, all of a's subtree is searched before b. If two
// copies of an included template share an authored id, the earlier one in this order is returned.
SceneObject* ObjectTemplate::findById(SceneObject& root, std::string_view id) {
    std::vector<SceneObject*> walk{&root};
    while (!walk.empty()) {
        SceneObject* o = walk.back();
        walk.pop_back();
        if (const std::string* own = authoredId(*o); own && *own == id) return o;
        const auto& children = o->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) walk.push_back(it->get());
    }
    return nullptr;
}

// Builds a fresh copy from the original's stored form, so changes made to the live original are
// not carried over. The copy keeps its stored name and is returned with its own flag inactive,
// leaving activation to the caller.
SceneObject& ObjectTemplate::clone(Engine& engine, const SceneObject& original, SceneObject* parent) {
    const StoredOrigin* from = original.storedOrigin.get();
    if (!from || !from->file || !from->object)
        throw StoredObjectError("object " + original.name() + " was made in code, not from a stored template: it cannot be cloned");
    requireFits(*from->object, parent, from->file->origin_);
    StoredObjectIds ids;
    std::vector<PendingFields> pending;
    // An object inside a copy of another folder's template: its folder is noted on the copy's
    // objects, so build() finds it on the original's own stored form.
    SceneObject& copy = build(engine, *from->object, parent, false, ids, pending, from->file->origin_, from->file, &from->file->folder_);
    try {
        for (const auto& p : pending) loadFields(p, ids);
    } catch (...) {
        // A half-loaded copy must not stay in the scene; the original exception then continues to
        // the caller.
        engine.destroyImmediate(copy);
        throw;
    }
    return copy;
}

}  // namespace tw
