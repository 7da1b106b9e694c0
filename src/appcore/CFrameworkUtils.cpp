/*
 * Derives the game's directories from the engine's application facts and computes lengths and MD5
 * digests of files and texts. The path functions test the development folder first, then the
 * platform, and read the current engine, so one has to exist before they are called.
 * GetLocalVersion builds on ExternalResPath, while the digest functions share one OpenSSL wrapper
 * that is started, fed and finished within a single call.
 */
#include "appcore/CFrameworkUtils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "appcore/CAppConst.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace {

std::string lowerAppName() {
    std::string name = CAppConst::AppName;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

const Application& app() { return Engine::current().application; }

// One MD5 computation: construct, call update any number of times, then hex once, since finishing
// the digest ends the context's use.
struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    DigestContext() {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("cannot start an MD5 digest");
    }
    void update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(ctx.get(), data, size) != 1) throw std::runtime_error("MD5 digest failed");
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw std::runtime_error("MD5 digest failed");
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            // The high four bits go first, so byte 0x3f becomes "3f"; the 16 bytes of an MD5 give
            // 32 characters.
            out.push_back(digits[digest[i] >> 4]);
            out.push_back(digits[digest[i] & 15]);
        }
        return out;
    }
};

std::string digestOf(const std::optional<std::string>& text, const char* parameter) {
    // Only an absent text is refused; an empty one is digested like any other.
    if (!text) throw std::invalid_argument(std::string("Value cannot be null. Parameter name: ") + parameter);
    DigestContext d;
    d.update(text->data(), text->size());
    return d.hex();
}

}  // namespace

std::string CFrameworkUtils::ExternalResPath(bool isDebug) {
    const std::string name = lowerAppName();
    const Application& a = app();
    if (!a.developmentSource.empty()) return a.developmentSource + "/";
    std::string base;
    switch (a.platform) {
        case PlatformId::Android:
        case PlatformId::IOS: base = a.persistentDataPath; break;
        case PlatformId::MacEditor: {
            auto slash = a.dataPath.rfind('/');
            base = slash == std::string::npos ? std::string() : a.dataPath.substr(0, slash + 1);
            break;
        }
        default:
            // isDebug matters only on platforms without a case of their own, and this path does
            // not get the application name appended.
            if (isDebug) return a.dataPath + "/../../resource/Android/StreamingAssets/";
            base = a.persistentDataPath;
    }
    return base + "/" + name + "/";
}

std::string CFrameworkUtils::AppContentPath() {
    const Application& a = app();
    if (!a.developmentSource.empty()) return a.developmentSource + "/";
    switch (a.platform) {
        case PlatformId::Android: return "jar:file://" + a.dataPath + "!/assets/";
        case PlatformId::IOS: return a.dataPath + "/Raw/";
        default: return a.dataPath + "/StreamingAssets/";
    }
}

const std::string& CFrameworkUtils::LuaPath() {
    static const std::string path = app().persistentDataPath + "/" + lowerAppName() + "/lua";
    static const std::string development = app().developmentSource.empty() ? std::string() : app().developmentSource + "/lua";
    return development.empty() ? path : development;
}

std::string CFrameworkUtils::GetLocalVersion() { return readWholeFile(ExternalResPath(false) + "version.txt"); }

std::string CFrameworkUtils::Md5file(const std::string& file) {
    try {
        std::ifstream in = openForReading(file);
        DigestContext d;
        char buffer[64 * 1024];
        while (in) {
            in.read(buffer, sizeof buffer);
            // The last read usually comes up short and sets the fail state, yet its bytes still
            // count: a 100,000-byte file arrives as 65,536 and then 34,464. An empty file feeds
            // nothing and gets the digest of no data.
            if (in.gcount() > 0) d.update(buffer, static_cast<std::size_t>(in.gcount()));
        }
        // The loop ends on end of file and on a device error alike; only the latter sets bad().
        if (in.bad()) throw std::runtime_error("read error in " + file);
        return d.hex();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("md5file() fail, error:") + e.what());
    }
}

std::int64_t CFrameworkUtils::LenOfFile(const std::string& file) {
    // Opening at the end makes the first position reported equal to the file's length.
    std::ifstream in = openForReading(file, std::ios::ate);
    return static_cast<std::int64_t>(in.tellg());
}

std::string CFrameworkUtils::Md5(const std::optional<std::string>& source) { return digestOf(source, "source"); }

std::string CFrameworkUtils::HashToMD5Hex(const std::optional<std::string>& sourceStr) {
    return digestOf(sourceStr, "sourceStr");
}

}  // namespace tw
