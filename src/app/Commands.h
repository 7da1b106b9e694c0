#pragma once
// The subcommands of the tidewell command line, one file each (PackCommand.cpp, RunCommand.cpp...);
// main.cpp declares their options and calls the chosen one. Each returns the process exit status: 0 on
// success, 1 after logging the error that stopped it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/HostRunner.h"

namespace tw {

// Runs `command`, logging an exception it throws and returning 1 for it.
int reportingErrors(const std::function<int()>& command);

// `tidewell run`: the options as given on the command line, before paths are made absolute.
struct RunCommandLine {
    RunOptions options;
    std::string platform = "editor";
    std::string logFile;
    std::optional<std::string> devSource;
    std::optional<std::string> screen;
    bool dataGiven = false;
    std::string runtimeLuaDir;  // the binding's runtime scripts in the source tree
};
int runCommand(RunCommandLine line);
// "WxH" with both sides 1..16384; throws std::invalid_argument otherwise.
std::pair<int, int> parseScreenSize(const std::string& text);
// $XDG_DATA_HOME, else ~/.local/share, else ".".
std::string defaultPersistentDir();

// `tidewell pack`: files.txt and version.txt of a package (signed with `privateKey` when given),
// with the runtime scripts added.
int packCommand(const std::string& sourceDir, const std::string& version, const std::string& privateKey,
                const std::string& runtimeLuaDir);
// `tidewell keygen`: an update signing key pair in `dir`.
int keygenCommand(const std::string& dir);
// `tidewell sign-control`: FILE.sig beside the update control file.
int signControlCommand(const std::string& controlFile, const std::string& privateKey);
// `tidewell bundle`: a resource bundle of a folder.
int bundleCommand(const std::string& sourceDir, const std::string& output);
// `tidewell lightmaps save`: the lightmapped renderers and lightmaps recorded into a template.
int lightmapsSaveCommand(const std::string& templatePath, const std::vector<std::string>& lightmapTextures);
// `tidewell api`: the script API reference as Lua language server annotations and/or Markdown.
int apiCommand(const std::string& luaLsDir, const std::string& markdownFile);

}  // namespace tw
