// tidewell: the desktop host of a Lua-scripted game.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/DevRun.h"
#include "app/HostRunner.h"
#include "app/LightmapTool.h"
#include "hotupdate/PackageBuilder.h"
#include "appcore/UpdateSignature.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/Log.h"
#include "platform/binding/ApiReference.h"
#include "app/ExposedClasses.h"
#include "resources/BundlePacker.h"

#ifndef TIDEWELL_DEMO_DIR
#define TIDEWELL_DEMO_DIR ""
#endif
#ifndef TIDEWELL_RUNTIME_LUA_DIR
#define TIDEWELL_RUNTIME_LUA_DIR ""
#endif

namespace {

// `tidewell api`: the script API reference, generated from the exposed classes' declarations.
int writeApiReference(const std::string& luaLsDir, const std::string& markdownFile) {
    tw::registerExposedClasses();
    auto types = tw::api::registeredTypes();
    if (!luaLsDir.empty()) {
        auto files = tw::api::luaLsAnnotations(types);
        for (const auto& [name, text] : files) tw::writeFileAtomically((std::filesystem::path(luaLsDir) / name).string(), text, false);
        tw::Log::info("wrote " + std::to_string(files.size()) + " annotation files to " + luaLsDir);
    }
    if (!markdownFile.empty()) {
        tw::writeFileAtomically(markdownFile, tw::api::markdownReference(types), false);
        tw::Log::info("wrote the API reference to " + markdownFile);
    }
    return 0;
}

// "WxH" with both sides 1..16384.
std::pair<int, int> parseScreenSize(const std::string& text) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 || w > 16384 ||
        h > 16384)
        throw std::invalid_argument("--screen takes WxH, for example 1280x720, not " + text);
    return {w, h};
}

std::string defaultPersistentDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return ".";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"tidewell: runs a Lua-scripted game"};
    cli.require_subcommand(1);

    tw::RunOptions options;
    options.dataDir = TIDEWELL_DEMO_DIR;
    options.persistentDir = defaultPersistentDir();
    std::string platform = "editor";
    long frames = 0;
    double fixedDt = 0;
    std::string logFile;

    auto* run = cli.add_subcommand("run", "run the game of a data directory");
    auto* dataOpt = run->add_option("--data", options.dataDir, "application data directory (package content in its StreamingAssets/)");
    run->add_option("--persistent", options.persistentDir, "persistent data directory (writable storage in its tidewell/)");
    run->add_option("--platform", platform, "platform identity: android, ios, editor, editor-macos, desktop")
        ->check(CLI::IsMember({"android", "ios", "editor", "editor-macos", "desktop"}));
    auto* framesOpt = run->add_option("--frames", frames, "run this many frames, then quit")->check(CLI::NonNegativeNumber);
    auto* fixedOpt = run->add_option("--fixed-dt", fixedDt, "give every frame exactly this frame time (the game clock still advances by at most 1/3 s a frame)")
                         ->check(CLI::PositiveNumber);
    run->add_flag("--uncapped", options.uncapped, "run frames as fast as they go");
    run->add_option("--log", logFile, "also write the log to this file");
    std::string updateUrl, hostActivity;
    auto* updateOpt = run->add_option("--update-url", updateUrl, "the update server's update_control.txt (overrides settings.json)");
    auto* hostOpt = run->add_option("--host-activity", hostActivity, "the Android host activity class (overrides settings.json)");
    run->add_option("--native-log", options.nativeLog, "record every call to the Android side, one JSON line each");
    std::string devSource;
    auto* devOpt = run->add_option("--dev", devSource,
                                   "development run straight from a package source folder: no extraction or update check, "
                                   "changed scripts are reloaded");
    auto* profileOpt = run->add_option("--profile", options.profileFile, "write a per-frame profile to FILE (.csv or .json)");
    auto* headlessOpt = run->add_flag("--headless", options.headless, "draw every frame off-screen (EGL, no display needed)");
    run->add_option("--frames-out", options.framesOutDir, "save frames as DIR/frame-NNNNNN.png")->needs(headlessOpt);
    run->add_option("--frames-out-every", options.framesOutEvery, "save every Nth frame (default 1)")->check(CLI::PositiveNumber);
    std::string screen;
    auto* screenOpt = run->add_option("--screen", screen, "the screen size in pixels, WxH (default 1280x720)");
    run->add_flag("--profile-lua", options.profileLua, "add the hottest Lua functions by self time to the profile")->needs(profileOpt);

    auto* pack = cli.add_subcommand("pack", "write a package's files.txt and version.txt and add the runtime scripts");
    std::string packDir, packVersion;
    pack->add_option("SOURCE_DIR", packDir, "the package content folder")->required()->check(CLI::ExistingDirectory);
    pack->add_option("--version", packVersion, "the resource version, A.B.C.D")->required();
    std::string packKey;
    pack->add_option("--sign", packKey, "also write files.txt.sig, signed with this private key (PEM)")->check(CLI::ExistingFile);

    auto* keygen = cli.add_subcommand("keygen", "write an Ed25519 key pair for signing updates");
    std::string keyDir;
    keygen->add_option("DIR", keyDir, "folder for private.pem (mode 0600), public.pem and public.txt")->required();

    auto* signControl = cli.add_subcommand("sign-control", "write FILE.sig, the signature of an update control file");
    std::string controlFile, controlKey;
    signControl->add_option("FILE", controlFile, "the update_control.txt to sign")->required()->check(CLI::ExistingFile);
    signControl->add_option("--key", controlKey, "the private key (PEM)")->required()->check(CLI::ExistingFile);

    auto* bundle = cli.add_subcommand("bundle", "pack a folder of templates, images, texts and files into a resource bundle");
    std::string bundleDir, bundleOut;
    bundle->add_option("SOURCE_DIR", bundleDir, "the folder to pack")->required()->check(CLI::ExistingDirectory);
    bundle->add_option("-o,--output", bundleOut, "the bundle file to write")->required();

    auto* lightmaps = cli.add_subcommand("lightmaps", "record baked lighting in object templates");
    lightmaps->require_subcommand(1);
    auto* lightmapSave = lightmaps->add_subcommand("save", "record the lightmapped renderers and the lightmaps into a template");
    std::string lightmapTemplate;
    std::vector<std::string> lightmapTextures;
    lightmapSave->add_option("TEMPLATE", lightmapTemplate, "the object template (.json) holding CPrefabLightmapData components")
        ->required()
        ->check(CLI::ExistingFile);
    lightmapSave->add_option("--lightmap", lightmapTextures, "the scene's lightmap colour textures (PNG or JPEG files), in index order");

    auto* api = cli.add_subcommand("api", "write the script API reference of the exposed classes");
    std::string luaLsDir, markdownFile;
    auto* luaLsOpt = api->add_option("--luals", luaLsDir, "write Lua language server annotation files (---@meta) to this folder");
    auto* markdownOpt = api->add_option("--markdown", markdownFile, "write the Markdown reference to this file");
    api->callback([&] {
        if (!*luaLsOpt && !*markdownOpt) throw CLI::RequiredError("--luals or --markdown");
    });

    CLI11_PARSE(cli, argc, argv);

    if (*api) {
        try {
            return writeApiReference(luaLsDir, markdownFile);
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }

    if (*lightmapSave) {
        try {
            auto result = tw::saveTemplateLightmaps(lightmapTemplate, lightmapTextures);
            tw::Log::info("recorded " + std::to_string(result.renderers) + " lightmapped renderers of " +
                          std::to_string(result.components) + " CPrefabLightmapData in " + lightmapTemplate);
            return 0;
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }

    if (*keygen) {
        try {
            tw::writeUpdateKeyPair(keyDir);
            tw::Log::info("wrote " + keyDir + "/private.pem (keep it secret), " + keyDir + "/public.pem and " + keyDir +
                          "/public.txt (its line is the updatePublicKey of settings.json)");
            return 0;
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }

    if (*signControl) {
        try {
            tw::Log::info("wrote " + tw::signUpdateFile(controlKey, controlFile));
            return 0;
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }

    if (*bundle) {
        try {
            // Templates are checked against the component types scene files may name.
            tw::registerExposedClasses();
            auto result = tw::packBundle(bundleDir, bundleOut);
            tw::Log::info("bundled " + std::to_string(result.assets) + " assets of " + bundleDir + " into " + bundleOut);
            return 0;
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }

    if (*pack) {
        try {
            auto result = tw::packContent(packDir, packVersion, TIDEWELL_RUNTIME_LUA_DIR);
            tw::Log::info("packed " + std::to_string(result.files) + " files in " + packDir + " as version " + packVersion);
            if (!packKey.empty()) {
                tw::signManifest(packDir, packKey);
                tw::Log::info("signed " + packDir + "/files.txt as files.txt.sig");
            }
            return 0;
        } catch (const std::exception& e) {
            tw::Log::error(e.what());
            return 1;
        }
    }
    try {
        if (!logFile.empty()) tw::Log::openFile(logFile);
        if (*updateOpt) options.updateUrl = updateUrl;
        if (*hostOpt) options.hostActivityClass = hostActivity;
        if (*framesOpt) options.frames = frames;
        if (*fixedOpt) options.fixedDt = fixedDt;
        if (*screenOpt) options.screenSize = parseScreenSize(screen);
        options.platform = tw::parsePlatformName(platform);
        std::error_code ec;
        if (*devOpt) {
            std::string source = std::filesystem::absolute(devSource, ec).lexically_normal().string();
            while (source.size() > 1 && source.back() == '/') source.pop_back();
            options.devSourceDir = source;
            // settings.json is read beside the source folder, as it lies beside StreamingAssets.
            if (!*dataOpt) options.dataDir = std::filesystem::path(source).parent_path().string();
            options.runtimeScriptDir = tw::findRuntimeScripts(TIDEWELL_RUNTIME_LUA_DIR);
        }
        options.dataDir = std::filesystem::absolute(options.dataDir, ec).lexically_normal().string();
        options.persistentDir = std::filesystem::absolute(options.persistentDir, ec).lexically_normal().string();
        while (options.dataDir.size() > 1 && options.dataDir.back() == '/') options.dataDir.pop_back();
        while (options.persistentDir.size() > 1 && options.persistentDir.back() == '/') options.persistentDir.pop_back();
        return tw::runHost(options);
    } catch (const std::exception& e) {
        tw::Log::error(e.what());
        return 1;
    }
}
