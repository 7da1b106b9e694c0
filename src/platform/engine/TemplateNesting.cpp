/*
 * Rewrites a parsed object list in place, replacing each template entry by renamed copies of
 * another template's root. Three functions call each other in a circle: expandList finds the
 * entries, copiesOf builds the copies of one, and includedRoot loads the template it names and
 * runs expandList on it before handing back its root. One Expansion is shared by the whole run and
 * carries the chain that catches cycles, the roots already expanded and the running totals. Within
 * a copy, ids are renamed first; then the entry's values, the overrides and the entry's children
 * are applied, in that order.
 */
#include "platform/engine/TemplateNesting.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/engine/FileIo.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/StoredValue.h"

namespace tw {
namespace {

using nlohmann::json;

struct Expansion {
    TemplateNesting::Reader read;  // set: templates by name (a bundle's), not files
    std::vector<std::string> chain;  // the files being read, outermost first, as full paths
    // Filled only after a file's own entries are expanded, so meeting the file again costs just a
    // copy. References into the map stay valid while more files are added, as std::map does not
    // move its elements.
    std::map<std::string, json> roots;  // included files by full path: their root, expanded
    // Counts the objects cloned so far, including those cloned into an included root that is then
    // cloned itself, so it can exceed the size of the final tree.
    long long objects = 0;
    // One counter serves all files, so two entries without an id do not share a scope, whichever
    // file they stand in.
    long long nextScope = 0;
};

// Two spellings of one file must give the same string, since the chain and the cache compare text.
// weakly_canonical resolves links and dots; if it fails, the path is only tidied as text.
std::string fullPath(const std::string& path) {
    std::error_code ec;
    auto full = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : full.string();
}

// Calls f on the object and every object below it, parents first.
template <class F>
void eachObject(json& o, F&& f) {
    std::vector<json*> walk{&o};
    while (!walk.empty()) {
        json* at = walk.back();
        walk.pop_back();
        if (!at->is_object()) continue;
        // f runs before the children are looked up, so it may change this object's keys. The stack
        // yields later siblings first, so f must not depend on file order.
        f(*at);
        auto children = at->find("children");
        if (children != at->end() && children->is_array())
            for (auto& child : *children) walk.push_back(&child);
    }
}

// Points every reference {"ref": id} in the object's fields to an id of `inner` at its new name.
void renameReferences(json& o, const std::set<std::string>& inner, const std::string& scope) {
    auto components = o.find("components");
    if (components == o.end() || !components->is_array()) return;
    for (auto& c : *components) {
        if (!c.is_object() || !c.contains("fields")) continue;
        std::vector<json*> values{&c["fields"]};
        while (!values.empty()) {
            json& v = *values.back();
            values.pop_back();
            if (v.is_object() && v.contains("ref") && v["ref"].is_string()) {
                const std::string id = v["ref"].get<std::string>();
                // Ids not found in the copy keep their text. Ids renamed by a deeper include are
                // in the set under their current names, so "a/icon" becomes "b/a/icon" in scope
                // "b".
                if (inner.count(id)) v["ref"] = scope + "/" + id;
                continue;
            }
            if (v.is_array() || v.is_object())
                for (auto& inside : v) values.push_back(&inside);
        }
    }
}

// Lays an entry's (or an override's) placement and components over a stored object.
void layOver(json& target, const json& over, const std::string& at) {
    for (const char* key : {"name", "active", "position", "rotation", "scale"})
        if (over.contains(key)) target[key] = over[key];
    if (!over.contains("components")) return;
    const json& components = over["components"];
    if (!components.is_array()) throw StoredObjectError(at + ": \"components\" must be an array");
    if (!target.contains("components") || !target["components"].is_array()) target["components"] = json::array();
    json& own = target["components"];
    std::vector<bool> taken(own.size(), false);
    for (const auto& c : components) {
        bool merged = false;
        if (c.is_object() && c.contains("type") && c["type"].is_string())
            for (std::size_t i = 0; i < own.size() && !merged; ++i) {
                if (taken[i] || !own[i].is_object() || own[i].value("type", json()) != c["type"]) continue;
                taken[i] = merged = true;
                if (!c.contains("fields")) continue;
                if (!c["fields"].is_object()) throw StoredObjectError(at + ": \"fields\" must be an object");
                if (!own[i].contains("fields") || !own[i]["fields"].is_object()) own[i]["fields"] = json::object();
                // A field's value is replaced whole, arrays and objects included: laying color [1,
                // 0, 0] over a component changes its color and leaves its other fields.
                for (const auto& [name, value] : c["fields"].items()) own[i]["fields"][name] = value;
            }
        if (!merged) own.push_back(c);
    }
}

void expandList(json& list, const std::string& origin, const std::string& folder, Expansion& x, int depth);

// The included file's one root, its own entries expanded.
const json& includedRoot(const std::string& path, const std::string& at, Expansion& x) {
    const std::string full = x.read ? path : fullPath(path);
    auto seen = std::find(x.chain.begin(), x.chain.end(), full);
    // The message starts at the repeated file: with a, b and c on the chain, c including b reports
    // b -> c -> b.
    if (seen != x.chain.end()) {
        std::string cycle;
        for (auto it = seen; it != x.chain.end(); ++it) cycle += *it + " -> ";
        throw StoredObjectError(at + ": templates include each other: " + cycle + full);
    }
    if (auto cached = x.roots.find(full); cached != x.roots.end()) return cached->second;
    if (static_cast<int>(x.chain.size()) >= TemplateNesting::MaxNesting)
        throw StoredObjectError(at + ": templates include one another more than " + std::to_string(TemplateNesting::MaxNesting) +
                                " files deep");
    std::optional<std::string> text;
    if (x.read) {
        text = x.read(path);
        if (!text) throw StoredObjectError(at + ": no template " + path + " to include");
    } else {
        // Only a regular file of bounded size: a device or a pipe named by a file would never end.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) throw StoredObjectError(at + ": cannot read template file " + path);
        auto bytes = std::filesystem::file_size(path, ec);
        if (ec || bytes > TemplateNesting::MaxFileBytes)
            throw StoredObjectError(at + ": template file " + path + " is larger than " +
                                    std::to_string(TemplateNesting::MaxFileBytes >> 20) + " MiB");
        text = readFileIfPresent(path);
        if (!text) throw StoredObjectError(at + ": cannot read template file " + path);
    }
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) throw StoredObjectError(at + ": template file " + path + " is not valid JSON");
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array() || doc["objects"].size() != 1)
        throw StoredObjectError(at + ": template file " + path + " must hold {\"objects\": [...]} with exactly one root object");
    x.chain.push_back(full);
    // Entries inside the file resolve against its own folder, and depth starts again at 1. The
    // chain holds the file only during this call, so a later sibling may include it again without
    // counting as a cycle.
    expandList(doc["objects"], path, x.read ? std::string() : std::filesystem::path(path).parent_path().string(), x, 1);
    x.chain.pop_back();
    // Checked a second time because the one root may itself be a template entry: with count 3 it
    // has just become three objects.
    if (doc["objects"].size() != 1)
        throw StoredObjectError(at + ": template file " + path + " must hold exactly one root object, not a repeated template");
    return x.roots.emplace(full, std::move(doc["objects"][0])).first->second;
}

// The copies an entry stands for.
std::vector<json> copiesOf(json& entry, const std::string& origin, const std::string& folder, Expansion& x, int depth) {
    std::string at = origin + ": template entry";
    if (entry.contains("name") && entry["name"].is_string()) at += " " + entry["name"].get<std::string>();
    const json& file = entry["template"];
    if (!file.is_string() || file.get<std::string>().empty()) throw StoredObjectError(at + ": \"template\" must be a file path");
    long long count = 1;
    if (entry.contains("count")) {
        const json& c = entry["count"];
        // Only JSON integers pass, so 3.0 is refused. An unsigned value too big for long long
        // turns negative in get and fails the lower bound.
        bool whole = c.is_number_integer() || c.is_number_unsigned();
        if (!whole || c.get<long long>() < 1 || c.get<long long>() > TemplateNesting::MaxCount)
            throw StoredObjectError(at + ": \"count\" must be a whole number from 1 to " + std::to_string(TemplateNesting::MaxCount) +
                                    ", got " + c.dump());
        count = c.get<long long>();
    }
    if (entry.contains("id") && !entry["id"].is_string()) throw StoredObjectError(at + ": \"id\" must be a string");
    if (entry.contains("overrides") && !entry["overrides"].is_object())
        throw StoredObjectError(at + ": \"overrides\" must be an object of ids");
    StoredObjectIds where;
    where.folder = folder;
    const std::string path = x.read ? file.get<std::string>() : where.resolvePath(file.get<std::string>());
    const json& root = includedRoot(path, at, x);
    const std::string includedFolder = x.read ? folder : std::filesystem::path(path).parent_path().string();
    json children = json::array();
    if (entry.contains("children")) {
        children = entry["children"];
        expandList(children, origin, folder, x, depth + 1);
    }
    std::vector<json> copies;
    for (long long k = 0; k < count; ++k) {
        json copy = root;
        std::string scope;
        // With id "row" and count 3 the scopes are row/0, row/1 and row/2, so "icon" in the second
        // copy becomes "row/1/icon". Without an id each copy takes the next number, such as @0.
        if (entry.contains("id")) scope = entry["id"].get<std::string>() + (count > 1 ? "/" + std::to_string(k) : "");
        else scope = "@" + std::to_string(x.nextScope++);
        // The ids are gathered before any is changed, because a reference may name an object that
        // the renaming pass reaches later or has already renamed.
        std::set<std::string> inner;
        eachObject(copy, [&](json& o) {
            if (o.contains("id") && o["id"].is_string()) inner.insert(o["id"].get<std::string>());
        });
        long long objects = 0;
        eachObject(copy, [&](json& o) {
            ++objects;
            if (o.contains("id") && o["id"].is_string()) {
                // The first include to touch an object records its authored id and later ones
                // leave it here, so "b/a/icon" still has "@id" "icon". The folder note below keeps
                // its first value in the same way.
                if (!o.contains("@id")) o["@id"] = o["id"];
                o["id"] = scope + "/" + o["id"].get<std::string>();
            }
            if (includedFolder != folder && !o.contains("@folder")) o["@folder"] = includedFolder;
            renameReferences(o, inner, scope);
        });
        x.objects += objects;
        // Tested after each copy, so a large count stops early: copies of a 20-object root, with
        // nothing counted before, fail at copy 5001 with 100020 objects.
        if (x.objects > TemplateNesting::MaxObjects)
            throw StoredObjectError(at + ": the templates expand to more than " + std::to_string(TemplateNesting::MaxObjects) + " objects");
        if (entry.contains("id")) {
            copy["id"] = scope;
            copy["@id"] = entry["id"];
        }
        layOver(copy, entry, at);
        if (entry.contains("overrides"))
            for (const auto& item : entry["overrides"].items()) {
                const std::string id = item.key();
                const json& over = item.value();
                if (!over.is_object()) throw StoredObjectError(at + ": the override of " + id + " must be an object");
                json* target = nullptr;
                eachObject(copy, [&](json& o) {
                    if (!target && o.value("@id", json()) == json(id)) target = &o;
                });
                if (!target) throw StoredObjectError(at + ": overrides name no object with id " + id + " in " + path);
                layOver(*target, over, at + ": override of " + id);
            }
        // Added last, so the overrides above cannot match the entry's children, and their ids stay
        // without the copy's scope.
        if (!children.empty()) {
            if (!copy.contains("children") || !copy["children"].is_array()) copy["children"] = json::array();
            for (const auto& child : children) copy["children"].push_back(child);
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

void expandList(json& list, const std::string& origin, const std::string& folder, Expansion& x, int depth) {
    if (!list.is_array() || list.empty()) return;  // a malformed list is reported when the file is checked
    if (depth > ObjectTemplate::MaxDepth)
        throw StoredObjectError(origin + ": objects nest deeper than " + std::to_string(ObjectTemplate::MaxDepth) + " levels");
    bool any = false;
    for (auto& item : list) any = any || (item.is_object() && item.contains("template"));
    if (!any) {
        for (auto& item : list)
            if (item.is_object() && item.contains("children")) expandList(item["children"], origin, folder, x, depth + 1);
        return;
    }
    json out = json::array();
    for (auto& item : list) {
        if (item.is_object() && item.contains("template")) {
            // The copies are not searched again, as the included root and the entry's children
            // were expanded before they were cloned. Order is kept: [A, entry with count 3, B]
            // becomes five items with the copies in the middle.
            for (auto& copy : copiesOf(item, origin, folder, x, depth)) out.push_back(std::move(copy));
            continue;
        }
        if (item.is_object() && item.contains("children")) expandList(item["children"], origin, folder, x, depth + 1);
        out.push_back(std::move(item));
    }
    list = std::move(out);
}

}  // namespace

void TemplateNesting::expand(json& doc, const std::string& origin, const std::string& folder, const std::string& path,
                             const Reader& read) {
    Expansion x;
    x.read = read;
    // Seeding the chain with the outer file catches a template that includes it straight away, and
    // makes the outer file count toward MaxNesting.
    if (!path.empty()) x.chain.push_back(read ? path : fullPath(path));
    // A missing "objects" is created as null and left so by expandList. If this throws, items may
    // already have been moved out of doc, so the caller must not go on using it.
    expandList(doc["objects"], origin, folder, x, 1);
}

}  // namespace tw
