// tidewell: the desktop host of a Lua-scripted game. This file is the command line's grammar; each
// subcommand runs from a file of its own (Commands.h).
#include <CLI/CLI.hpp>

#include "app/Commands.h"

#ifndef TIDEWELL_DEMO_DIR
// The build can supply this folder and the next as macros; the fallbacks let the file compile
// without them.
#define TIDEWELL_DEMO_DIR ""
#endif
#ifndef TIDEWELL_RUNTIME_LUA_DIR
#define TIDEWELL_RUNTIME_LUA_DIR ""
#endif

// Declares the grammar, parses once, then calls the command of the chosen subcommand. The options
// write straight into local variables, which therefore have to be declared here and live until
// parsing is over.
int main(int argc, char** argv) {
    CLI::App cli{"tidewell: runs a Lua-scripted game"};
    // Exactly one subcommand must be given, which is why `run` can be the untested last case
    // below.
    cli.require_subcommand(1);

    tw::RunCommandLine line;
    // Refers into line, so whatever the parser stores here travels along when line is moved into
    // runCommand.
    tw::RunOptions& options = line.options;
    // Defaults are assigned before parsing, because an option that isn't given leaves its variable
    // untouched.
    options.dataDir = TIDEWELL_DEMO_DIR;
    options.persistentDir = tw::defaultPersistentDir();
    line.runtimeLuaDir = TIDEWELL_RUNTIME_LUA_DIR;
    // Plain variables receive the values, and whether they were given is asked of the option
    // handles afterwards. That keeps `--frames 0` apart from no frame limit at all.
    long frames = 0;
    double fixedDt = 0;

    auto* run = cli.add_subcommand("run", "run the game of a data directory");
    // The handle is kept because the path alone can't show whether it was typed or is the default,
    // and a development run derives its own data folder only in the second case.
    auto* dataOpt = run->add_option("--data", options.dataDir, "application data directory (package content in its StreamingAssets/)");
    run->add_option("--persistent", options.persistentDir, "persistent data directory (writable storage in its tidewell/)");
    // The same names are understood by parsePlatformName, so a new platform has to be added in
    // both places.
    run->add_option("--platform", line.platform, "platform identity: android, ios, editor, editor-macos, desktop")
        ->check(CLI::IsMember({"android", "ios", "editor", "editor-macos", "desktop"}));
    // Zero is accepted here, while --fixed-dt below requires a frame time above zero.
    auto* framesOpt = run->add_option("--frames", frames, "run this many frames, then quit")->check(CLI::NonNegativeNumber);
    auto* fixedOpt = run->add_option("--fixed-dt", fixedDt, "give every frame exactly this frame time (the game clock still advances by at most 1/3 s a frame)")
                         ->check(CLI::PositiveNumber);
    run->add_flag("--uncapped", options.uncapped, "run frames as fast as they go");
    run->add_option("--log", line.logFile, "also write the log to this file");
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
    // Without --headless this option is a parse error, as saved frames come from off-screen
    // drawing.
    run->add_option("--frames-out", options.framesOutDir, "save frames as DIR/frame-NNNNNN.png")->needs(headlessOpt);
    // With 3, the first, fourth and seventh frames are saved; zero is refused because it gives no
    // spacing.
    run->add_option("--frames-out-every", options.framesOutEvery, "save every Nth frame (default 1)")->check(CLI::PositiveNumber);
    // Kept as text during parsing; runCommand splits and checks it, so a bad size is reported
    // there and not by the parser.
    std::string screen;
    auto* screenOpt = run->add_option("--screen", screen, "the screen size in pixels, WxH (default 1280x720)");
    // The handle tells a given seed from none, so 0 is a usable seed.
    std::uint64_t seed = 0;
    auto* seedOpt = run->add_option("--seed", seed, "seed the random generator of effects and particles, for runs that replay exactly");
    run->add_flag("--profile-lua", options.profileLua, "add the hottest Lua functions by self time to the profile")->needs(profileOpt);

    auto* pack = cli.add_subcommand("pack", "write a package's files.txt and version.txt and add the runtime scripts");
    std::string packDir, packVersion;
    // The folder is checked while parsing, so packCommand isn't called for a path that is no
    // directory.
    pack->add_option("SOURCE_DIR", packDir, "the package content folder")->required()->check(CLI::ExistingDirectory);
    pack->add_option("--version", packVersion, "the resource version, A.B.C.D")->required();
    // Stays empty without --sign, which packCommand takes as a request to leave the package
    // unsigned.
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
    // `lightmaps` alone is refused too; it only groups the subcommands below it.
    lightmaps->require_subcommand(1);
    auto* lightmapSave = lightmaps->add_subcommand("save", "record the lightmapped renderers and the lightmaps into a template");
    std::string lightmapTemplate;
    std::vector<std::string> lightmapTextures;
    lightmapSave->add_option("TEMPLATE", lightmapTemplate, "the object template (.json) holding CPrefabLightmapData components")
        ->required()
        ->check(CLI::ExistingFile);
    // The order matters: it sets the index under which each texture enters the scene's lightmap
    // list.
    lightmapSave->add_option("--lightmap", lightmapTextures, "the scene's lightmap colour textures (PNG or JPEG files), in index order");

    auto* api = cli.add_subcommand("api", "write the script API reference of the exposed classes");
    std::string luaLsDir, markdownFile;
    auto* luaLsOpt = api->add_option("--luals", luaLsDir, "write Lua language server annotation files (---@meta) to this folder");
    auto* markdownOpt = api->add_option("--markdown", markdownFile, "write the Markdown reference to this file");
    // Runs as part of parsing when `api` was chosen. Either output is enough, which a required()
    // on each option couldn't express, and the thrown error is reported like any other usage
    // error.
    api->callback([&] {
        if (!*luaLsOpt && !*markdownOpt) throw CLI::RequiredError("--luals or --markdown");
    });

    // On a usage error or --help this macro prints the text and returns from main, so the code
    // below sees only an accepted command line.
    CLI11_PARSE(cli, argc, argv);

    // A subcommand tests true when it was given. For lightmaps the inner `save` is tested, as that
    // is where the arguments were declared.
    if (*api) return tw::apiCommand(luaLsDir, markdownFile);
    if (*lightmapSave) return tw::lightmapsSaveCommand(lightmapTemplate, lightmapTextures);
    if (*keygen) return tw::keygenCommand(keyDir);
    if (*signControl) return tw::signControlCommand(controlFile, controlKey);
    if (*bundle) return tw::bundleCommand(bundleDir, bundleOut);
    if (*pack) return tw::packCommand(packDir, packVersion, packKey, TIDEWELL_RUNTIME_LUA_DIR);

    // From here on the options of `run` are completed. The optional fields are filled only for
    // options that were present, so the others stay empty and runHost can tell them from given
    // values.
    line.dataGiven = static_cast<bool>(*dataOpt);
    if (*updateOpt) options.updateUrl = updateUrl;
    if (*hostOpt) options.hostActivityClass = hostActivity;
    if (*framesOpt) options.frames = frames;
    if (*fixedOpt) options.fixedDt = fixedDt;
    if (*seedOpt) options.seed = seed;
    if (*screenOpt) line.screen = screen;
    if (*devOpt) line.devSource = devSource;
    // The move comes last because options still points into line until here.
    return tw::runCommand(std::move(line));
}
