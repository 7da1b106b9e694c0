/*
 * Splits the emulator setting at whitespace and puts the binary's path last; the command form
 * joins those words with single spaces, without quoting them.
 */
#include "support/HostBinary.h"

namespace tw::test {

std::vector<std::string> hostArgv() {
    std::vector<std::string> words;
    std::istringstream emulator(TIDEWELL_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.emplace_back(TIDEWELL_BINARY);
    return words;
}

std::string hostCommand() {
    std::string command;
    for (const auto& word : hostArgv()) command += (command.empty() ? "" : " ") + word;
    return command;
}

}  // namespace tw::test
