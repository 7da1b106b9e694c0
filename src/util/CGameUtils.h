#pragma once
// CGameUtils: the scripts' toolbox of static operations, no state: device and network facts, files
// and byte arrays, text encodings, HTTP requests, calls of script functions by an object's name,
// the touch-over-UI test, layer masks and layer collisions, reflection of a vector, the physics
// raycast into a CRayCastHit, and the generic calls of static Java methods and vibration on the
// Android side. Byte arrays are ScriptBytes (Lua strings).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/WebRequest.h"
#include "platform/physics/Ray.h"
#include "platform/graphics/RenderAssets.h"
#include "platform/binding/ScriptFunction.h"
#include "util/CRayCastHit.h"

namespace tw {

class Camera;
class SceneObject;

struct CGameUtils {
    // Device and network facts.
    // A hex digest of the machine's identity (/etc/machine-id, else the host name) and the
    // application's persistent data directory: the same on every run of one installation.
    static std::string DeviceID();
    // Whether a default route exists, through any interface (NetAvailable) or through a local area
    // network interface, that is not a mobile carrier's (IsWifi).
    static bool IsWifi();
    static bool NetAvailable();
    // The last IPv4 unicast address of the interfaces that have one, in the order the system lists
    // them; "" when there is none.
    static std::string GetClientIP();
    // The language of the locale (LC_ALL, LC_MESSAGES, LANG) as a code 0..42 (42 Unknown).
    static int GetSystemLanguage();
    static int languageCode(const std::string& locale);
    static std::string getPlatform() { return "ANDROID"; }
    static int GetTimeStamp();
    static int timeStampAt(std::chrono::system_clock::time_point t);

    // Files, bytes and text.
    static std::string GetFileText(const std::string& path);
    static ScriptBytes ReadBinaryFile(const std::string& filePath);
    static void SaveFile(const ScriptBytes& bytes, const std::string& folderPath, const std::string& fileName);
    // `defaultValue` is a byte: a script's number wraps to its low eight bits, as ByteBuffer.WriteByte's does.
    static ScriptBytes CreateByteArray(int length, std::uint8_t defaultValue);
    static ScriptBytes StringToByteArray(const std::string& str) { return ScriptBytes{str}; }
    static ScriptBytes StringTotBytes(const std::string& str);
    static std::string BytesToString(const ScriptBytes& bytes);
    static std::int64_t ToLong(std::int64_t l) { return l; }

    // HTTP.
    static WebRequest GetWebRequest(const std::string& url, const std::string& jsonData, const StringMap& headers);
    static void GetServerTime(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc);
    static void DownloadGlobalCfg(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc);

    // Scripts and scene.
    static std::optional<ScriptValues> CallMethod(const std::string& module, const std::string& func, const ScriptValues& args);
    static bool IsTouchOnUI(SceneObject* go);
    static int MergeLayer(const std::vector<int>& a);
    static void SetLayerCollision(int layer1, int layer2, bool isIgnore);
    static Vec3 Reflect(Vec3 dir, Vec3 normal);
    static CRayCastHit Raycast(const Ray& ray, CRayCastHit ret, float distance, int layer);

    // Images (GameUtilsImages.cpp).
    // A sprite of the whole texture, pivot (0, 0), the default pixels per unit.
    static std::shared_ptr<Sprite> TransToSprite(std::shared_ptr<Texture2D> t);
    // A width x height texture into which the PNG or JPEG `bytes` are decoded; it takes the
    // image's own size. Bad data or sizes raise an error naming the problem.
    static std::shared_ptr<Texture2D> BytesToTexture2D(const ScriptBytes& bytes, int width, int height);
    static void SetSkyBox(std::shared_ptr<Material> mat);
    // Renders `gameCamera`'s whole view over black and over white, takes the region `rect` (screen
    // pixels from the bottom-left) of both, alpha from the red channels' difference, saves the result
    // as PNG at folderPath/fileName and returns it. The camera's background colour and target are
    // put back as they were. Throws RenderError for a rectangle that is empty or leaves the screen.
    static std::shared_ptr<Texture2D> ScreenShot(Camera* gameCamera, UiRectArea rect, const std::string& folderPath,
                                                 const std::string& fileName);
    // How long ScreenShot's render textures and its second texture live on, in seconds.
    static constexpr double ScreenShotReleaseDelay = 3;

    // The Android side.
    static void CallNativeFunction(const std::string& className, const std::string& funcName, const std::string& param);
    static std::string CallNativeFunction2(const std::string& className, const std::string& funcName, const std::string& param);
    static void NativeShake(int t);
};

}  // namespace tw
