// `tidewell run` on a pseudo-terminal, as a player at a desktop terminal meets the start-up screen:
// the pop-ups' messages are shown, Enter presses their button, and Ctrl-C leaves a clean line.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "support/HostBinary.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The host running on the slave side of a pseudo-terminal; everything it shows is collected.
class TerminalSession {
public:
    explicit TerminalSession(const std::vector<std::string>& args) {
        winsize size{24, 200, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool started() const { return pid_ > 0; }
    // Reads until the screen holds `text` after position `from`, or the time-out passes.
    bool waitFor(const std::string& text, std::size_t from = 0, std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (screen_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !readSome(100)) return screen_.find(text, from) != std::string::npos;
        }
        return true;
    }
    void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
    // Reads to the end of the output and returns the exit status (-1 on a time-out).
    int finish(std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && readSome(100)) {
        }
        int status = 0;
        for (auto waitEnd = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < waitEnd;) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    const std::string& screen() const { return screen_; }

private:
    // False once the terminal has closed (the host exited).
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return true;
        char buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
};

class HotUpdateTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        data.write("StreamingAssets/lua/framework/luaMain.lua", "luaMain = {} function luaMain:start() print('game started') end");
        std::string command = tw::test::hostCommand() + " pack " + data.str() + "/StreamingAssets --version 1.0.0.1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::vector<std::string> runArgs() const {
        std::vector<std::string> args = tw::test::hostArgv();
        args.insert(args.end(), {"run", "--data", data.str(), "--persistent", persistent.str(), "--fixed-dt", "0.001",
                                 "--update-url", server.url("/update_control.txt")});
        return args;
    }
    tw::test::TempDir data, persistent;
    tw::test::HttpTestServer server;
};

TEST_F(HotUpdateTerminal, TheDownloadErrorIsShownAndEnterRetries) {
    std::string rules = "return 'new'";
    server.set("/update_control.txt", {200, "1.0.0.2\n\n" + server.url("/res") + "\n\n"});
    server.set("/res/files.txt", {200, "lua/rules.lua|" + md5(rules) + "|" + std::to_string(rules.size()) + "\n"});
    server.set("/res/lua/rules.lua", {500, "down"});
    TerminalSession term(runArgs());
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.waitFor("Downloading file error, please check the network and try again  [press Enter]")) << term.screen();
    std::size_t shownAt = term.screen().size();
    server.set("/res/lua/rules.lua", {200, rules});
    term.type("\r");
    ASSERT_TRUE(term.waitFor("game started", shownAt)) << term.screen();
    EXPECT_NE(term.screen().find("Finished Hotupdate", shownAt), std::string::npos);

    // Ctrl-C: the host quits, and the last thing on the terminal erases the line it was on.
    term.type("\x03");
    EXPECT_EQ(term.finish(), 0) << term.screen();
    const std::string& s = term.screen();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s.substr(s.size() - 4), "\r\033[K") << s;
}

TEST_F(HotUpdateTerminal, TheNewVersionPopupIsShownAndEnterOpensTheDownloadPage) {
    server.set("/update_control.txt", {200, "1.1.0.0\n\n" + server.url("/res") + "\n\n"});
    TerminalSession term(runArgs());  // game time passes slowly: the pop-up stays a while
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.waitFor("New version is now available, please go to download  [press Enter]")) << term.screen();
    std::size_t shownAt = term.screen().size();
    term.type("\r");
    ASSERT_TRUE(term.waitFor("open URL: ", shownAt)) << term.screen();
    // Ctrl-C while the status line is up: it is erased and the prompt gets a line of its own.
    term.type("\x03");
    EXPECT_EQ(term.finish(), 0) << term.screen();
    const std::string& s = term.screen();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s.substr(s.size() - 4), "\r\033[K") << s;
}

}  // namespace
