#pragma once
// The host binary as the tests start it. A cross-built host runs behind the build's emulator
// (TIDEWELL_EMULATOR: its words, empty on a native build), so starting it needs no machine-wide
// registration of the emulator.
#include <sstream>
#include <string>
#include <vector>

namespace tw::test {

// The words that start the host: the emulator's, then the binary's path.
inline std::vector<std::string> hostArgv() {
    std::vector<std::string> words;
    std::istringstream emulator(TIDEWELL_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(TIDEWELL_BINARY);
    return words;
}

// The same words as the start of a shell command.
inline std::string hostCommand() {
    std::string command;
    for (const auto& word : hostArgv()) command += (command.empty() ? "" : " ") + word;
    return command;
}

}  // namespace tw::test
