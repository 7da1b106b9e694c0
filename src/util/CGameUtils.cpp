/*
 * Answers scripts' questions about the device and passes their requests on to files, the network,
 * the engine or Java, keeping no changing state between calls. The connectivity tests share one
 * reading of the kernel's route tables. Encoded text takes one path: a decoder builds UTF-16
 * units, and utf16ToUtf8 turns them into the UTF-8 strings handed back. Failure is reported in
 * different ways, so callers must know which applies: some operations throw, while others return
 * an empty or false result. Operations that start application tasks need a running AppEntry.
 */
#include "util/CGameUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "appcore/AppEntry.h"
#include "appcore/CFrameworkUtils.h"
#include "platform/engine/Engine.h"
#include "platform/jnibridge/NativeBridge.h"
#include "platform/jnibridge/Utf16.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/uikit/EventSystem.h"
#include "script/CLuaManager.h"

namespace tw {
namespace {

// A file that is missing or unreadable gives "" just as an empty first line does, and DeviceID
// relies on this to move on to its next source.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Interfaces of mobile carriers (Android's radio interfaces and common modem names).
bool isCarrierInterface(const std::string& name) {
    // The test is anchored at position 0, so "rmnet_data0" matches while "wlan0" does not. For the
    // same reason "v4-rmnet" needs its own entry: "rmnet" does not match in the middle of a name.
    for (const char* prefix : {"rmnet", "ccmni", "pdp", "wwan", "ppp", "v4-rmnet", "clat", "usb"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// The interfaces that carry a default route (IPv4 or IPv6) and are up.
std::vector<std::string> defaultRouteInterfaces() {
    // An interface with both an IPv4 and an IPv6 default route appears twice. The callers only
    // test for emptiness or look for one match, so duplicates do no harm. A table that cannot be
    // opened adds nothing.
    std::vector<std::string> out;
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // The IPv4 table prints addresses and masks as eight hex digits, so a default route is
        // zero in both. Bit 0x1 of the flags marks a route that is up.
        if (destination == "00000000" && mask == "00000000" && (f & 0x1)) out.push_back(iface);
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string dest, destLen, src, srcLen, next, metric, refcnt, use, flags, iface;
        if (!(fields >> dest >> destLen >> src >> srcLen >> next >> metric >> refcnt >> use >> flags >> iface)) continue;
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // IPv6 destinations are printed as 32 hex digits without colons, with the prefix length in
        // hex beside them. The loopback and flag 0x200 (reject) are left out because the kernel
        // can list an unreachable default route there even when the device is offline.
        if (dest == std::string(32, '0') && destLen == "00" && iface != "lo" && (f & 0x1) && !(f & 0x200)) out.push_back(iface);
    }
    return out;
}

// Reads from start, just past any byte order mark, in groups of four bytes; an incomplete last
// group is dropped.
std::u16string decodeUtf32(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::u16string out;
    for (std::size_t i = start; i + 4 <= bytes.size(); i += 4) {
        auto b = [&](std::size_t k) { return std::uint32_t(std::uint8_t(bytes[i + k])); };
        std::uint32_t cp = bigEndian ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
        // Values above the Unicode range and lone surrogates are not characters, so each becomes
        // the replacement character U+FFFD before any split into a pair.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Characters above U+FFFF need two units. For U+1F600 the remainder is 0xF600: its
            // upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// Units are copied unchecked, surrogates included, so judging their pairing is left to the later
// conversion. The bytes 41 00 read as 'A' in little-endian order and as U+4100 in big-endian
// order.
std::u16string decodeUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::u16string out;
    std::size_t i = start;
    for (; i + 2 <= bytes.size(); i += 2) {
        std::uint8_t a = std::uint8_t(bytes[i]), b = std::uint8_t(bytes[i + 1]);
        out.push_back(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    if (i < bytes.size()) out.push_back(u'\uFFFD');  // a lone trailing byte
    return out;
}

}  // namespace

std::string CGameUtils::DeviceID() {
    std::string machine = firstLine("/etc/machine-id");
    if (machine.empty()) machine = firstLine("/var/lib/dbus/machine-id");
    if (machine.empty()) {
        // The buffer starts zeroed and gethostname may fill all but its last byte, so the name
        // stays terminated even if it is cut short or the call fails.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        machine = host;
    }
    std::string data = Engine::hasCurrent() ? Engine::current().application.persistentDataPath : std::string();
    // The digest covers both parts and the separator, so changing any of them, or the order of the
    // fallbacks above, gives existing installations a new id.
    return CFrameworkUtils::Md5(machine + "|" + data);
}

bool CGameUtils::NetAvailable() { return !defaultRouteInterfaces().empty(); }

// One default route outside the carrier list is enough, even beside a mobile one, and a wired
// interface counts as well. With no default route the answer is false.
bool CGameUtils::IsWifi() {
    for (const auto& iface : defaultRouteInterfaces())
        if (!isCarrierInterface(iface)) return true;
    return false;
}

std::string CGameUtils::GetClientIP() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    // The guard frees the system's list on every way out, including an exception from the
    // containers below.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
    // The interfaces in the order the system lists them, each with its IPv4 unicast addresses.
    std::vector<std::pair<std::string, std::vector<std::string>>> interfaces;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        // The system lists one entry per address, so an interface can recur. Grouping keeps each
        // interface at the place of its first entry: for x with A, y with B, then x with C, the
        // result is B, not C.
        auto it = std::find_if(interfaces.begin(), interfaces.end(), [&](auto& e) { return e.first == a->ifa_name; });
        if (it == interfaces.end()) it = interfaces.insert(interfaces.end(), {a->ifa_name, {}});
        // Entries may have no address at all, so the pointer is tested before its family is read.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            it->second.push_back(text);
        }
    }
    std::string result;
    for (const auto& [name, addresses] : interfaces)
        for (const auto& address : addresses) result = address;
    return result;
}

// The encoding and modifier are cut off first, then case and separators are made uniform:
// "zh_TW.UTF-8" becomes "zh_tw" and gives 41, "pt-BR" becomes "pt_br" and is looked up as "pt",
// giving 28.
int CGameUtils::languageCode(const std::string& locale) {
    std::string l = locale.substr(0, locale.find_first_of(".@"));
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::replace(l.begin(), l.end(), '-', '_');
    const std::string lang = l.substr(0, l.find('_'));
    if (lang == "zh") {
        // Chinese is settled by script name or region before the table is consulted. The
        // traditional test comes first, so "zh_hant_sg" gives 41; a bare "zh" or another region
        // gives 6.
        if (l.find("hant") != std::string::npos || l == "zh_tw" || l == "zh_hk" || l == "zh_mo") return 41;
        if (l.find("hans") != std::string::npos || l == "zh_cn" || l == "zh_sg") return 40;
        return 6;
    }
    static const std::map<std::string, int> codes = {
        {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"cs", 7},  {"da", 8},  {"nl", 9},
        {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16}, {"he", 17}, {"iw", 17},
        {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21}, {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25},
        {"no", 26}, {"nb", 26}, {"nn", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sh", 31}, {"sr", 31},
        {"hr", 31}, {"bs", 31}, {"sk", 32}, {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38},
        {"vi", 39}};
    auto it = codes.find(lang);
    return it == codes.end() ? 42 : it->second;
}

int CGameUtils::GetSystemLanguage() {
    // The first variable that is set and not empty decides, even if its language is unknown:
    // LC_ALL=C gives 42 without a look at LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return languageCode(v);
    return 42;
}

int CGameUtils::timeStampAt(std::chrono::system_clock::time_point t) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();  // toward zero
    // Going through the unsigned type keeps the low 32 bits, so a count beyond the int range
    // wraps: 2147483648 seconds becomes -2147483648.
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)));
}

int CGameUtils::GetTimeStamp() { return timeStampAt(std::chrono::system_clock::now()); }

std::string CGameUtils::GetFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Could not find or open file \"" + path + "\"");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read file \"" + path + "\"");
    const std::string bytes = out.str();
    // The view's explicit size matters because two of the marks contain zero bytes, at which a
    // plain C string would end.
    auto starts = [&](std::string_view bom) { return bytes.compare(0, bom.size(), bom) == 0 && bytes.size() >= bom.size(); };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) return bytes.substr(3);
    // The four-byte mark must be tested before the two-byte one below, since FF FE 00 00 also
    // begins with FF FE and would otherwise be read as UTF-16.
    if (starts("\xFF\xFE\0\0"sv)) return utf16ToUtf8(decodeUtf32(bytes, 4, false));
    if (starts("\0\0\xFE\xFF"sv)) return utf16ToUtf8(decodeUtf32(bytes, 4, true));
    if (starts("\xFF\xFE"sv)) return utf16ToUtf8(decodeUtf16(bytes, 2, false));
    if (starts("\xFE\xFF"sv)) return utf16ToUtf8(decodeUtf16(bytes, 2, true));
    // Without a mark the bytes are returned as they are, with no check that they are UTF-8.
    return bytes;
}

ScriptBytes CGameUtils::ReadBinaryFile(const std::string& filePath) {
    ScriptBytes out;
    std::ifstream in(filePath, std::ios::binary);
    // A file that cannot be opened gives an empty result, which looks the same as an empty file;
    // GetFileText throws instead.
    if (!in) return out;
    // The last short block makes read fail but still leaves a count, so the loop also tests
    // gcount: 100000 bytes arrive as 65536 and then 34464.
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) out.data.append(buffer, static_cast<std::size_t>(in.gcount()));
    return out;
}

void CGameUtils::SaveFile(const ScriptBytes& bytes, const std::string& folderPath, const std::string& fileName) {
    // Missing parent folders are created too, and an existing file of the same name is replaced.
    std::error_code ec;
    if (!std::filesystem::is_directory(folderPath, ec)) {
        std::filesystem::create_directories(folderPath, ec);
        if (ec) throw std::runtime_error("cannot create folder \"" + folderPath + "\": " + ec.message());
    }
    const std::string path = folderPath + "/" + fileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write file \"" + path + "\"");
    out.write(bytes.data.data(), static_cast<std::streamsize>(bytes.data.size()));
    // Buffered bytes may reach the disk only at the flush, so a full disk can show up here; the
    // destructor would hide that error.
    if (!out.flush()) throw std::runtime_error("cannot write file \"" + path + "\"");
}

ScriptBytes CGameUtils::CreateByteArray(int length, std::uint8_t defaultValue) {
    if (length < 0) throw std::out_of_range("CreateByteArray: length " + std::to_string(length) + " is negative");
    return ScriptBytes{std::string(static_cast<std::size_t>(length), static_cast<char>(defaultValue))};
}

// Gives UTF-16 little-endian without a byte order mark, so "A" becomes 41 00. BytesToString reads
// this form back.
ScriptBytes CGameUtils::StringTotBytes(const std::string& str) {
    std::u16string units = utf8ToUtf16(str);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return ScriptBytes{std::move(out)};
}

std::string CGameUtils::BytesToString(const ScriptBytes& bytes) { return utf16ToUtf8(decodeUtf16(bytes.data, 0, false)); }

WebRequest CGameUtils::GetWebRequest(const std::string& url, const std::string& jsonData, const StringMap& headers) {
    // The body alone chooses the method: an empty one means GET, so a POST with an empty body
    // cannot be made here.
    if (jsonData.empty()) return WebRequest::get(url, headers);
    return WebRequest::post(url, jsonData, headers);
}

void CGameUtils::GetServerTime(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc) {
    AppEntry* app = AppEntry::running();
    // The task belongs to the application, so a call made too early throws instead of leaving
    // luaFunc waiting for an answer.
    if (!app) throw std::runtime_error("CGameUtils.GetServerTime: CApp has not started");
    app->startTask(app->GetServerTime(std::move(url), std::move(jsonData), std::move(headers), std::move(luaFunc)));
}

void CGameUtils::DownloadGlobalCfg(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc) {
    AppEntry* app = AppEntry::running();
    if (!app) throw std::runtime_error("CGameUtils.DowloadGlobalCfg: CApp has not started");
    app->startTask(app->DownloadGlobalCfg(std::move(url), std::move(jsonData), std::move(headers), std::move(luaFunc)));
}

std::optional<ScriptValues> CGameUtils::CallMethod(const std::string& module, const std::string& func, const ScriptValues& args) {
    std::string name = module + "." + func;
    const std::string clone = "(Clone)";
    // The marker is removed wherever it occurs, so "Shop(Clone)" and "Open" call "Shop.Open". The
    // search resumes at the same position because the erased text's successor has moved there.
    for (auto at = name.find(clone); at != std::string::npos; at = name.find(clone, at)) name.erase(at, clone.size());
    return CLuaManager::Inst().CallLuaFunction(name, args);
}

bool CGameUtils::IsTouchOnUI(SceneObject* go) {
    auto touches = Engine::current().input.touches();
    EventSystem* events = EventSystem::current();
    if (touches.empty() || !events) return false;
    // Only the first touch counts. With an object given, it must also be the event system's
    // selected one, which is not a test of what lies under the finger.
    if (!events->IsPointerOverGameObject(touches.front().fingerId)) return false;
    if (go) return events->currentSelectedGameObject() == go;
    return true;
}

int CGameUtils::MergeLayer(const std::vector<int>& a) {
    if (a.empty()) throw std::out_of_range("MergeLayer: Index was outside the bounds of the array (the array is empty)");
    // Indices are taken modulo 32, so 33 selects bit 1. Layers {0, 5} give 1 | 32 = 33; layer 31
    // sets the sign bit and makes the result negative, with the bits intact for Raycast's unsigned
    // cast.
    std::uint32_t mask = 1u << (a[0] & 31);
    for (std::size_t i = 1; i < a.size(); ++i) mask |= 1u << (a[i] & 31);
    return static_cast<int>(static_cast<std::int32_t>(mask));
}

void CGameUtils::SetLayerCollision(int layer1, int layer2, bool isIgnore) {
    Engine::current().service<PhysicsWorld>().setLayerCollision(layer1, layer2, isIgnore);
}

Vec3 CGameUtils::Reflect(Vec3 dir, Vec3 normal) {
    float d = dir.x * normal.x + dir.y * normal.y + dir.z * normal.z;
    // The normal must have unit length for a true mirror image. For (1, -1, 0) and normal (0, 1,
    // 0), d is -1 and the result is (1, 1, 0).
    return dir - normal * (2 * d);
}

CRayCastHit CGameUtils::Raycast(const Ray& ray, CRayCastHit ret, float distance, int layer) {
    auto hit = Engine::current().service<PhysicsWorld>().raycast(ray, distance, static_cast<std::uint32_t>(layer));
    if (!hit) {
        // On a miss the other fields keep what the caller passed in, so they mean something only
        // while isHit is true.
        ret.isHit = false;
        return ret;
    }
    ret.isHit = true;
    ret.barycentricCoordinate = hit->barycentricCoordinate;
    ret.collider = hit->collider;
    ret.distance = hit->distance;
    ret.lightmapCoord = hit->lightmapCoord;
    ret.normal = hit->normal;
    ret.point = hit->point;
    ret.rigidbody = hit->rigidbody;
    ret.textureCoord = hit->textureCoord;
    ret.textureCoord2 = hit->textureCoord2;
    ret.transform = hit->transform;
    ret.triangleIndex = hit->triangleIndex;
    return ret;
}

void CGameUtils::CallNativeFunction(const std::string& className, const std::string& funcName, const std::string& param) {
    NativeBridge::current().callStatic(className, funcName, param);
}

std::string CGameUtils::CallNativeFunction2(const std::string& className, const std::string& funcName,
                                            const std::string& param) {
    return NativeBridge::current().callStaticString(className, funcName, param);
}

void CGameUtils::NativeShake(int t) {
    NativeBridge::current().callStatic(NativeBridge::VibrationClass, "SetVibrator", std::to_string(t));
}

}  // namespace tw
