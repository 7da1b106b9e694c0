#pragma once
// The host binary as the tests start it. A cross-built host runs behind the build's emulator
// (TIDEWELL_EMULATOR: its words, empty on a native build), so starting it needs no machine-wide
// registration of the emulator.
#include <sstream>
#include <string>
#include <vector>

namespace tw::test {

// The words that start the host: the emulator's, then the binary's path.
std::vector<std::string> hostArgv();

// The same words as the start of a shell command.
std::string hostCommand();

}  // namespace tw::test
