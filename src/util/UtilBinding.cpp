// Script bindings of CGameUtils, CRayCastHit and CMathTools.
#include "util/UtilBinding.h"

#include "platform/graphics/Camera.h"
#include "platform/binding/ClassBinder.h"
#include "util/CGameUtils.h"
#include "util/CMathTools.h"
#include "util/CRayCastHit.h"

namespace tw {
namespace {

// The scene object a script value is, or nullptr for anything else.
SceneObject* asSceneObject(const ScriptRef& obj) {
    lua_State* L = obj.state();
    // A reference without a Lua state has nothing to push, so it returns before the stack is
    // touched.
    if (!L) return nullptr;
    // From here one extra value lies on the Lua stack. The code below has no early return, so the
    // single lua_pop at the end brings the stack back to the height the caller had. A return added
    // in between would leave the value behind.
    obj.push(L);
    SceneObject* out = nullptr;
    // Two cases keep out at nullptr without a typed read: a value that has no object box, and a
    // box whose object has already been destroyed. The box is looked up at index -1, which is the
    // value just pushed.
    if (ObjectBox* box = binding::toBox(L, -1); box && !box->destroyed()) {
        try {
            // The box may hold an object of another bound class. The typed read reports that with
            // ArgError, which the catch turns into nullptr, so a wrong type is an ordinary answer
            // here and not a script error. lua_gettop gives the absolute index of the same slot as
            // -1, which stays right even if more values are pushed on top.
            out = Stack<SceneObject*>::get(L, lua_gettop(L));
        } catch (const ArgError&) {
            out = nullptr;
        }
    }
    lua_pop(L, 1);
    return out;
}

}  // namespace

// Describes the three classes to the binder. The quoted names are what scripts write, so changing
// one breaks the scripts that use it, while the C++ member behind it can be renamed freely. The
// names inside doc(...) stand in the order of the method's parameters and have to follow a change
// of signature.
void bindUtilClasses() {
    // The members are bound by pointer, so a field added to the C++ record stays invisible to
    // scripts until it gets a line here. The empty constructor lets a script make the record that
    // it hands to CGameUtils.Raycast as ret.
    defineClass<CRayCastHit>("CRayCastHit")
        .constructor<>()
        .field("isHit", &CRayCastHit::isHit)
        .field("barycentricCoordinate", &CRayCastHit::barycentricCoordinate)
        .field("collider", &CRayCastHit::collider)
        .field("distance", &CRayCastHit::distance)
        .field("lightmapCoord", &CRayCastHit::lightmapCoord)
        .field("normal", &CRayCastHit::normal)
        .field("point", &CRayCastHit::point)
        .field("rigidbody", &CRayCastHit::rigidbody)
        .field("textureCoord", &CRayCastHit::textureCoord)
        .field("textureCoord2", &CRayCastHit::textureCoord2)
        .field("transform", &CRayCastHit::transform)
        .field("triangleIndex", &CRayCastHit::triangleIndex)
        .describe("The record of a raycast: whether it hit, and what and where.");

    // Under the even-odd rule a point is inside when a ray from it crosses the polygon's edges an
    // odd number of times: one or three crossings mean inside, two mean outside, so a region that
    // the outline wraps twice counts as outside.
    defineClass<CMathTools>("CMathTools")
        .constructor<>()
        .staticMethod("PointInPolygon2D", &CMathTools::PointInPolygon2D,
                      doc("Whether point is inside polygon by the even-odd rule.", {"point", "polygon"}))
        .staticMethod("PointRotateAroundAxis", &CMathTools::PointRotateAroundAxis,
                      doc("point rotated by angle degrees about the line through origin along axis.", {"point", "origin", "axis", "angle"}))
        .describe("2D and 3D geometry helpers.");

    // Two script names differ in spelling from their C++ methods: DowloadGlobalCfg calls
    // DownloadGlobalCfg and BytesToTextre2D calls BytesToTexture2D. IsWifi and NetAvailable are
    // static properties, so scripts read them without a call. ObjToSceneObject takes a raw
    // ScriptRef, so that a value of another type reaches asSceneObject and comes back as nil.
    // IsTouchOnUI has a null default, so go may be left out. As MergeLayer uses the low five bits
    // of a layer, layer 33 sets bit 1, and the layers 0, 5 and 33 together give 1 + 32 + 2 = 35.
    defineClass<CGameUtils>("CGameUtils")
        .constructor<>()
        .staticMethod("DeviceID", &CGameUtils::DeviceID, doc("The device's identifier, stable for one installation."))
        .staticProperty("IsWifi", &CGameUtils::IsWifi, doc("Whether the internet is reachable through a local network."))
        .staticProperty("NetAvailable", &CGameUtils::NetAvailable, doc("Whether the internet is reachable at all."))
        .staticMethod("GetClientIP", &CGameUtils::GetClientIP, doc("The last IPv4 address of the device's interfaces, or \"\"."))
        .staticMethod("GetSystemLanguage", &CGameUtils::GetSystemLanguage, doc("The device's language code, 0..42."))
        .staticMethod("getPlatform", &CGameUtils::getPlatform)
        .staticMethod("GetTimeStamp", &CGameUtils::GetTimeStamp, doc("Whole seconds since 1970-01-01 UTC."))
        .staticMethod("GetFileText", &CGameUtils::GetFileText, doc("The whole file as text.", {"path"}))
        .staticMethod("ReadBinaryFile", &CGameUtils::ReadBinaryFile, doc("The file's bytes; what could be read, never an error.", {"filePath"}))
        .staticMethod("SaveFile", &CGameUtils::SaveFile, doc("Writes bytes to folderPath/fileName, making the folder.", {"bytes", "folderPath", "fileName"}))
        .staticMethod("CreateByteArray", &CGameUtils::CreateByteArray, doc("length bytes of defaultValue.", {"length", "defaultValue"}))
        .staticMethod("StringToByteArray", &CGameUtils::StringToByteArray, doc("The text's UTF-8 bytes.", {"str"}))
        .staticMethod("StringTotBytes", &CGameUtils::StringTotBytes, doc("The text's UTF-16LE bytes, without a byte-order mark.", {"str"}))
        .staticMethod("BytesToString", &CGameUtils::BytesToString, doc("UTF-16LE bytes decoded.", {"bytes"}))
        .staticMethod("ToLong", &CGameUtils::ToLong, doc("", {"l"}))
        .staticMethod("GetWebRequest", &CGameUtils::GetWebRequest,
                      doc("A GET of url, or a POST of jsonData's UTF-8 bytes when it is not \"\".", {"url", "jsonData", "headers"}))
        .staticMethod("GetServerTime", &CGameUtils::GetServerTime,
                      doc("Starts CApp.Inst:GetServerTime: luaFunc gets the answer, or \"\" on failure.", {"url", "jsonData", "headers", "luaFunc"}))
        .staticMethod("DowloadGlobalCfg", &CGameUtils::DownloadGlobalCfg,
                      doc("Starts CApp.Inst:DowloadGlobalCfg: luaFunc gets the answer; nothing on failure.", {"url", "jsonData", "headers", "luaFunc"}))
        .staticMethod("CallMethod", &CGameUtils::CallMethod,
                      doc("Calls the global function module.func (\"(Clone)\" removed) with args as one array.", {"module", "func", "args"}))
        .staticMethod("ObjToSceneObject", [](ScriptRef obj) { return asSceneObject(obj); },
                      doc("obj when it is a SceneObject, else nil.", {"obj"}))
        .staticMethod("IsTouchOnUI", &CGameUtils::IsTouchOnUI, defaults(static_cast<SceneObject*>(nullptr)),
                      doc("Whether the first touch is over UI (and go is the selected object, when given).", {"go"}))
        .staticMethod("MergeLayer", &CGameUtils::MergeLayer, doc("The mask with the bit of every layer (low five bits) set.", {"a"}))
        .staticMethod("SetLayerCollision", &CGameUtils::SetLayerCollision,
                      doc("Ignores (true) or detects again (false) collisions between the two layers.", {"layer1", "layer2", "isIgnore"}))
        .staticMethod("Reflect", &CGameUtils::Reflect, doc("dir reflected on the plane of normal.", {"dir", "normal"}))
        .staticMethod("Raycast", &CGameUtils::Raycast,
                      doc("Casts ray up to distance against the layers of the mask layer; returns ret updated.", {"ray", "ret", "distance", "layer"}))
        .staticMethod("TransToSprite", &CGameUtils::TransToSprite, doc("A sprite of the whole texture, pivot at its bottom-left corner.", {"t"}))
        .staticMethod("BytesToTextre2D", &CGameUtils::BytesToTexture2D,
                      doc("A texture decoded from PNG or JPEG bytes; it takes the image's own size.", {"bytes", "width", "height"}))
        .staticMethod("SetSkyBox", &CGameUtils::SetSkyBox, doc("Sets the scene's sky box material.", {"mat"}))
        .staticMethod("ScreenShot", &CGameUtils::ScreenShot,
                      doc("Renders gameCamera with a transparent background into a texture, saved as PNG at folderPath/fileName.",
                          {"gameCamera", "rect", "folderPath", "fileName"}))
        .staticMethod("CallNativeFunction", &CGameUtils::CallNativeFunction, doc("", {"className", "funcName", "param"}))
        .staticMethod("CallNativeFunction2", &CGameUtils::CallNativeFunction2, doc("", {"className", "funcName", "param"}))
        .staticMethod("NativeShake", &CGameUtils::NativeShake, doc("", {"t"}))
        .describe("The scripts' toolbox: device facts, files, bytes, text, HTTP, layers, raycasts.");
}

}  // namespace tw
