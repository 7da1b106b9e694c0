// `tidewell run` with a game that is still connected to a game server on 127.0.0.1 when it quits:
// the process ends cleanly (under the address sanitizer too, where a socket that outlived its I/O
// context was a use after free at exit).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/HostBinary.h"
#include "support/TcpTestPeer.h"
#include "support/TempDir.h"

namespace {

TEST(NetworkRun, QuittingWhileConnectedEndsCleanly) {
    tw::test::TempDir data, persistent;
    tw::test::TcpTestPeer peer;  // the kernel completes the connection; the peer need not accept
    data.write("StreamingAssets/lua/framework/luaMain.lua", R"(
luaMain = {}
function luaMain:start()
  CNetworkManager.Inst:Init()
  CNetworkManager.Inst:SendConect("127.0.0.1", )" + std::to_string(peer.port()) + R"()
end
function luaMain:onConnectServer(code) print("connected " .. code) end
function luaMain:onApplicationQuit() print("quit connected=" .. tostring(CNetworkManager.Inst:IsConnected())) end
)");
    const std::string binary = tw::test::hostCommand();
    ASSERT_EQ(std::system((binary + " pack " + data.str() + "/StreamingAssets --version 1.0.0.1 2>/dev/null").c_str()), 0);
    const std::string logFile = data.str() + "/run.log";
    const std::string errFile = data.str() + "/stderr.txt";
    const int raw = std::system((binary + " run --data " + data.str() + " --persistent " + persistent.str() + " --log " + logFile +
                                 " --frames 60 --fixed-dt 0.033 2>" + errFile)
                                    .c_str());
    std::stringstream log, err;
    log << std::ifstream(logFile).rdbuf();
    err << std::ifstream(errFile).rdbuf();
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << err.str();
    EXPECT_NE(log.str().find("connected 101"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("quit connected=true"), std::string::npos) << log.str();
}

}  // namespace
