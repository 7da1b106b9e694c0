// Script bindings of CResourceManager, CLoadInfo, ResourceBundle, its assets and its load operation.
#include "resources/ResourceBinding.h"

#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ResourceBundle.h"
#include "platform/binding/ClassBinder.h"
#include "resources/CResourceManager.h"

namespace tw {
namespace {

// An asset as the scripts see it: it keeps its bundle alive.
struct BundleAssetView {
    // Shared ownership, so a script may drop its own reference to the bundle and go on using the
    // asset.
    std::shared_ptr<const ResourceBundle> bundle;
    // Points at the bundle's own entry; copying a view does not copy the asset's data.
    const BundleAsset* asset;
};

// Finds an asset or throws with the bundle's path and the asset's name. With a type, only an asset
// of that type is accepted; without one, the name alone decides. An unloaded bundle is refused
// before any lookup.
const BundleAsset& requireAsset(const ResourceBundle& b, const std::string& name, const std::optional<std::string>& type) {
    if (b.unloaded()) throw std::runtime_error("ResourceBundle " + b.path() + " is unloaded");
    if (type) {
        AssetType t = parseAssetType(*type);
        if (const BundleAsset* a = b.find(name, t)) return *a;
        // The second lookup ignores the type and serves only the message. If "logo" is stored as
        // an image and asked for as text, the error says what it is instead of claiming that it
        // does not exist.
        if (const BundleAsset* other = b.find(name))
            throw std::runtime_error("ResourceBundle " + b.path() + ": asset " + name + " is a " + assetTypeName(other->type) +
                                     ", not a " + *type);
    } else if (const BundleAsset* a = b.find(name)) {
        return *a;
    }
    // Reached with or without a type, when nothing in the bundle has this name.
    throw std::runtime_error("ResourceBundle " + b.path() + " has no asset " + name);
}

// Turns the type into its name so that host callers share the checks and messages of the overload
// above, which parses the name back.
const BundleAsset& requireAsset(const ResourceBundle& b, const std::string& name, AssetType t) {
    return requireAsset(b, name, std::optional<std::string>(assetTypeName(t)));
}

}  // namespace

// Registers the classes one by one, each with the conversions its scripts need. Scripts make a
// CLoadInfo themselves; bundles, assets and load operations have no constructor here, so they come
// from host calls such as the callback of LoadResByAsync or LoadAsset.
void bindResourceClasses() {
    // inst can be read and replaced by scripts; reading goes through the Ref, so it yields the raw
    // component. The two static loads start their task at once, while the two methods only return
    // one that the script has to start. The function and the table are optional in all four.
    defineClass<CResourceManager>("CResourceManager")
        .base<SceneComponent>()
        .component()
        .staticProperty("inst", [] { return CResourceManager::inst.get(); },
                        [](CResourceManager* m) { CResourceManager::inst = Ref<CResourceManager>(m); })
        .staticMethod("Init", &CResourceManager::Init, doc("Makes the persistent manager object; inst is set when it returns."))
        .staticMethod("LoadResByAsync", &CResourceManager::LoadResByAsync, defaults(ScriptFunction{}, ScriptTable{}),
                      doc("Loads the bundle file at path in the background, then calls luaFunc([lt,] operation).",
                          {"path", "luaFunc", "lt"}))
        .staticMethod("LoadLocalImage", &CResourceManager::LoadLocalImage, defaults(ScriptFunction{}, ScriptTable{}),
                      doc("Fetches loadInfo.filePath into loadInfo.bytes, then calls luaFunc([lt,] loadInfo); a nil loadInfo raises.",
                          {"loadInfo", "luaFunc", "lt"}))
        .method("LoadFromFileByAsync", [](CResourceManager& m, const std::string& path, ScriptFunction f, ScriptTable lt) {
            // The string is copied into the task, which does not depend on the script's argument
            // afterwards.
            return m.LoadFromFileByAsync(path, std::move(f), std::move(lt));
        }, defaults(ScriptFunction{}, ScriptTable{}), doc("Makes (does not start) the bundle-load task.", {"path", "luaFunc", "lt"}))
        .method("LoadLocalImageByRequest", [](CResourceManager& m, std::shared_ptr<CLoadInfo> info, ScriptFunction f, ScriptTable lt) {
            // A nil record raises here, when the task is made, and not later when it is stepped.
            return m.LoadLocalImageByRequest(std::move(info), std::move(f), std::move(lt));
        }, defaults(ScriptFunction{}, ScriptTable{}), doc("Makes (does not start) the image-load task.", {"loadInfo", "luaFunc", "lt"}))
        .describe("Runs asynchronous bundle and image loads and hands the results to script functions.");

    // A script creates the record, sets filePath and passes it to an image load. The load reads
    // filePath and writes bytes and isError; fileName and otherInfo are left for the scripts to
    // use.
    defineClass<CLoadInfo>("CLoadInfo")
        .constructor<>()
        .field("fileName", &CLoadInfo::fileName)
        .field("filePath", &CLoadInfo::filePath)
        .field("otherInfo", &CLoadInfo::otherInfo)
        .field("bytes", &CLoadInfo::bytes)
        .field("isError", &CLoadInfo::isError)
        .describe("The record of an image load: what to fetch, and the fetched bytes or the error flag.");

    // Every property reads through the view's pointer at the time of access. bytes and text expose
    // the same stored data, once as ScriptBytes and once as a plain string, whatever the asset's
    // type.
    defineClass<BundleAssetView>("BundleAsset")
        .property("name", [](BundleAssetView& v) { return v.asset->name; })
        .property("type", [](BundleAssetView& v) { return std::string(assetTypeName(v.asset->type)); })
        .property("bytes", [](BundleAssetView& v) { return ScriptBytes{v.asset->bytes}; })
        .property("text", [](BundleAssetView& v) { return v.asset->bytes; })
        .property("width", [](BundleAssetView& v) { return v.asset->width; })
        .property("height", [](BundleAssetView& v) { return v.asset->height; })
        .property("format", [](BundleAssetView& v) { return v.asset->format; })
        .property("template", [](BundleAssetView& v) {
            // The bundle hands out a pointer to a const template, while the cast gives the scripts
            // the non-const ObjectTemplate type. Both pointers share ownership of the same
            // template, so no copy is made.
            return std::const_pointer_cast<ObjectTemplate>(v.asset->storedTemplate(*v.bundle));
        })
        .describe("One asset of a bundle: a template, an encoded image with its size, a text or bytes.");

    // The loading methods raise on an unloaded bundle, but Contains just answers false, so a
    // script can use it as a test that needs no error handling.
    defineClass<ResourceBundle>("ResourceBundle")
        .property("path", &ResourceBundle::path)
        .method("LoadAsset", [](ResourceBundle& b, const std::string& name, std::optional<std::string> type) {
            const BundleAsset& a = requireAsset(b, name, type);
            // shared_from_this needs a bundle that is already owned by a shared_ptr; a bundle on
            // the stack could not be used here.
            return BundleAssetView{b.shared_from_this(), &a};
        }, defaults(std::optional<std::string>{}),
                doc("The asset of that name (and type: template, image, text or binary).", {"name", "type"}))
        .method("LoadAllAssets", [](ResourceBundle& b) {
            // Repeats the check of requireAsset, because this method reads the asset list
            // directly.
            if (b.unloaded()) throw std::runtime_error("ResourceBundle " + b.path() + " is unloaded");
            std::vector<BundleAssetView> all;
            // The loop variable has to be a reference: each view stores its address, and a copy
            // would leave the view pointing at a dead local.
            for (const auto& a : b.assets()) all.push_back({b.shared_from_this(), &a});
            return all;
        }, doc("Every asset, in index order."))
        .method("LoadText", [](ResourceBundle& b, const std::string& name) { return requireAsset(b, name, AssetType::Text).bytes; },
                doc("The text asset of that name.", {"name"}))
        .method("LoadBytes", [](ResourceBundle& b, const std::string& name) {
            // Accepts binary assets only; a text asset of this name raises, although its data is
            // also stored as bytes.
            return ScriptBytes{requireAsset(b, name, AssetType::Binary).bytes};
        }, doc("The binary asset of that name.", {"name"}))
        .method("Instantiate", [](ResourceBundle& b, const std::string& name, SceneObject* parent) -> SceneObject* {
            // The type is fixed, so the name of an image or a text gives an error that states the
            // real type.
            const BundleAsset& a = requireAsset(b, name, AssetType::Template);
            auto roots = a.storedTemplate(b)->instantiate(Engine::current(), parent, true);
            // A template may have several roots. All of them are built, but only the first is
            // returned; a template without roots gives nil.
            return roots.empty() ? nullptr : roots.front();
        }, defaults(static_cast<SceneObject*>(nullptr)),
                doc("Builds a copy of the template under parent (its roots named with \"(Clone)\") and returns its first root.",
                    {"name", "parent"}))
        .method("Contains", [](ResourceBundle& b, const std::string& name) { return !b.unloaded() && b.find(name) != nullptr; },
                doc("", {"name"}))
        .method("Unload", &ResourceBundle::unload, doc("Drops the assets; copies already made stay."))
        .describe("A packed resource archive of templates, images, texts and bytes.");

    // The operation object that the bundle load passes to its callback. Its properties are
    // read-only, and a script should test bundle before using it, since a failed load calls the
    // function too.
    defineClass<ResourceBundleLoad>("ResourceBundleLoad")
        .property("isDone", &ResourceBundleLoad::isDone)
        .property("bundle", &ResourceBundleLoad::bundle)
        .property("error", &ResourceBundleLoad::error)
        .property("path", &ResourceBundleLoad::path)
        .describe("A bundle load: when done it carries the bundle, or none and the reason.");
}

}  // namespace tw
