// The example game (examples/tidepool) played through headless by its bot: title, level select
// (scrolled), a level's pop-up and its tabs, a win with its burst, the leaderboard from the bundled
// server on 127.0.0.1, quit; then a restart on a portrait screen that finds the progress kept.
// Chosen frames, halved, are compared with the pictures in tests/reference/tidepool: a pixel differs
// when a channel is off by more than PixelTolerance, and a picture may have a small share of its
// pixels differ (llvmpipe versions and CPUs round a little differently). A picture that differs
// more is written beside the test's log with a difference image, and the failure names both.
// scripts/update-references.sh writes the frames of this run as the new pictures.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/ByteBuffer.h"
#include "net/LengthPrefix.h"
#include "platform/graphics/PixelImage.h"
#include "support/HostBinary.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

extern char** environ;

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr int PixelTolerance = 24;
// A changed label differs in about 0.15 % of the pixels; edges drawn a little differently, in a few
// hundredths of a percent. The frame with the burst in flight may differ more: its many small
// pieces are placed by float arithmetic that compilers contract differently on other CPUs.
constexpr double MaxDifferingShare = 0.0005, MaxDifferingShareInFlight = 0.005;
const fs::path References = fs::path(TIDEWELL_SOURCE_DIR) / "tests/reference/tidepool";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readBytes(const fs::path& p) {
    std::string s = readText(p);
    return {s.begin(), s.end()};
}

// The game server, started on a free port of 127.0.0.1 and stopped with the test.
class GameServer {
public:
    GameServer() {
        std::vector<std::string> words = test::hostArgv();
        words.back() = TIDEWELL_DEMO_SERVER;
        words.push_back("0");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start " + words[0]);
        // Its first line names the port: "demo server: listening on 127.0.0.1:PORT". Bounded wait.
        std::string line;
        pollfd fd{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 30000) > 0) {
            char c[256];
            ssize_t n = ::read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (auto m = test::Pattern("listening on 127\\.0\\.0\\.1:(\\d+)").search(line)) port = std::stoi((*m)[1]);
    }
    ~GameServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    int port = 0;

private:
    pid_t pid_ = -1;
};

struct GameRun {
    int status = -1;
    std::string log;
    std::map<std::string, int> snaps;  // name -> frame number
};

// Behind an emulator a frame of llvmpipe takes a hundred times as long: the bot plays on a small
// screen there and no frame is saved; the pictures are compared in the native builds, as the
// frames are the same on every CPU.
const bool Emulated = std::string(TIDEWELL_EMULATOR).size() > 0;

// Runs the game with its bot at a screen size, saving every 16th frame (the bot's snaps wait for one).
GameRun play(const std::string& bot, const std::string& screen, int port, const fs::path& persistent, const fs::path& frames) {
    GameRun run;
    fs::path log = frames.string() + ".log";
    const std::string saving = Emulated ? "" : " --frames-out-every 16 --frames-out " + frames.string();
    std::string command = "TIDEPOOL_BOT=" + bot + " TIDEPOOL_SNAP_EVERY=" + (Emulated ? "1" : "16") + " TIDEPOOL_SERVER=127.0.0.1:" +
                          std::to_string(port) + " " + test::hostCommand() + " run --dev " TIDEWELL_SOURCE_DIR
                          "/examples/tidepool/StreamingAssets --headless --screen " + (Emulated ? "320x180" : screen) +
                          " --frames 900 --fixed-dt 0.05 --uncapped --seed 7" + saving + " --persistent " + persistent.string() +
                          " --log " + log.string() + " >/dev/null 2>&1";
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.log = readText(log);
    for (const auto& m : test::Pattern("tidepool: snap (\\S+) at frame (\\d+)").searchAll(run.log)) run.snaps[m[1]] = std::stoi(m[2]);
    return run;
}

// The frame at half its size, each pixel the mean of four.
PixelImage halved(const PixelImage& full) {
    PixelImage half = PixelImage::make(full.width / 2, full.height / 2);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x) {
            int sum[4] = {};
            for (int d = 0; d < 4; ++d) {
                Rgba8 p = full.at(2 * x + d % 2, 2 * y + d / 2);
                sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
            }
            auto mean = [&](int i) { return static_cast<std::uint8_t>((sum[i] + 2) / 4); };
            half.set(x, y, {mean(0), mean(1), mean(2), 255});
        }
    return half;
}

// Compares the snap with its reference picture; on a difference writes NAME.actual.png and
// NAME.diff.png (differing pixels red over a dimmed copy of the reference) to `out`.
void expectLooksLikeReference(const std::string& name, const fs::path& frame, const fs::path& out, double allowed) {
    SCOPED_TRACE(name);
    if (Emulated) return;
    ASSERT_TRUE(fs::exists(frame)) << frame;
    PixelImage actual = halved(decodePng(readBytes(frame), frame.string()));
    const fs::path reference = References / (name + ".png");
    if (std::getenv("TIDEWELL_UPDATE_REFERENCES")) {
        writePng(actual, reference.string());
        return;
    }
    const fs::path actualPath = out / (name + ".actual.png"), diffPath = out / (name + ".diff.png");
    fs::remove(actualPath);
    fs::remove(diffPath);  // a pass leaves none from an earlier failure
    if (!fs::exists(reference)) {
        writePng(actual, actualPath.string());
        FAIL() << "no reference picture " << reference << "; the frame is " << actualPath
               << " (scripts/update-references.sh makes the pictures)";
    }
    PixelImage expected = decodePng(readBytes(reference), reference.string());
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    PixelImage diff = PixelImage::make(actual.width, actual.height);
    std::size_t differing = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            Rgba8 a = actual.at(x, y), e = expected.at(x, y);
            int off = std::max({std::abs(a.r - e.r), std::abs(a.g - e.g), std::abs(a.b - e.b)});
            bool differs = off > PixelTolerance;
            differing += differs;
            auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(v / 3); };
            diff.set(x, y, differs ? Rgba8{255, 0, 0, 255} : Rgba8{dim(e.r), dim(e.g), dim(e.b), 255});
        }
    const double share = static_cast<double>(differing) / (static_cast<double>(actual.width) * actual.height);
    if (share > allowed) {
        writePng(actual, actualPath.string());
        writePng(diff, diffPath.string());
        ADD_FAILURE() << 100 * share << "% of the pixels differ from " << reference << " (at most " << 100 * allowed
                      << "% may): the frame is " << actualPath << ", the differences " << diffPath;
    }
}

fs::path frameFile(const fs::path& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return dir / name;
}

// A client of the demo server: sends framed requests and reads framed answers, every wait bounded.
class ServerClient {
public:
    explicit ServerClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~ServerClient() { ::close(fd_); }
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    // Sends the body as one frame and returns the body of the answer (empty when none came).
    ByteBuffer ask(ByteBuffer body) {
        ByteBuffer frame;
        frame.WriteLength(static_cast<int>(body.GetStreamLen()));
        frame.WriteBytesWithoutLen(body.ToBytes());
        Bytes out = frame.ToBytes();
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return ByteBuffer(Bytes{});
        Bytes in;
        for (;;) {
            auto prefix = lengthprefix::decode(in);
            if (prefix.status == lengthprefix::Decoded::Status::Ok && in.size() >= prefix.width + prefix.value)
                return ByteBuffer(Bytes(in.begin() + prefix.width, in.begin() + static_cast<std::ptrdiff_t>(prefix.width + prefix.value)));
            std::uint8_t chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return ByteBuffer(Bytes{});
            in.insert(in.end(), chunk, chunk + n);
        }
    }

    bool connected = false;

private:
    int fd_ = -1;
};

ByteBuffer submit(const std::string& player, int score) {
    ByteBuffer b;
    b.WriteShort(5);
    b.WriteUTF(player);
    b.WriteInt(score);
    return b;
}

// The leaderboard keeps each player's best, ranks the players by it and answers a request cut short
// with an error message instead of dropping the connection.
TEST(TidepoolPlay, TheServerKeepsEachPlayersBestScore) {
    GameServer server;
    ASSERT_GT(server.port, 0);
    ServerClient client(server.port);
    ASSERT_TRUE(client.connected);
    struct Case { const char* player; int score; int rank, players; };
    for (Case c : {Case{"zoe", 5000, 1, 8}, Case{"zoe", 10, 1, 8}, Case{"小林", 2601, 5, 8}, Case{"amy", 2600, 6, 9}}) {
        SCOPED_TRACE(std::string(c.player) + " " + std::to_string(c.score));
        ByteBuffer answer = client.ask(submit(c.player, c.score));
        ASSERT_EQ(answer.ReadShort(), 6);
        EXPECT_EQ(answer.ReadInt(), c.rank);
        EXPECT_EQ(answer.ReadInt(), c.players);
    }
    ByteBuffer ask;
    ask.WriteShort(7);
    ask.WriteInt(3);
    ByteBuffer top = client.ask(std::move(ask));
    ASSERT_EQ(top.ReadShort(), 8);
    ASSERT_EQ(top.ReadInt(), 3);
    for (auto [name, score] : {std::pair<std::string, int>{"zoe", 5000}, {"ada", 4200}, {"grace", 3900}}) {
        EXPECT_EQ(top.ReadUTF(), name);
        EXPECT_EQ(top.ReadInt(), score);
    }
    ByteBuffer cut;
    cut.WriteShort(5);
    cut.WriteUTF(std::string("zoe"));  // no score
    ByteBuffer refusal = client.ask(std::move(cut));
    ASSERT_EQ(refusal.ReadShort(), 99);
    EXPECT_EQ(refusal.ReadUTF(), "request cut short");
    EXPECT_EQ(client.ask(submit("zoe", 1)).ReadShort(), 6) << "the connection stays open";
}

TEST(TidepoolPlay, TheBotPlaysEveryScreenAndARestartKeepsTheProgress) {
    test::TempDir work;
    GameServer server;
    ASSERT_GT(server.port, 0) << "the demo server did not say where it listens";
    const fs::path out = fs::path(TIDEWELL_BINARY).parent_path().parent_path() / "tests/tidepool-frames";
    fs::create_directories(out);

    GameRun first = play("play", "1280x720", server.port, work.path() / "storage", work.path() / "first");
    EXPECT_EQ(first.status, 0) << first.log;
    EXPECT_EQ(first.log.find("tidepool bot failed"), std::string::npos) << first.log;
    EXPECT_EQ(first.log.find("[error]"), std::string::npos) << first.log;
    for (const char* line : {"tidepool: level 1 opened", "tidepool: tab 2", "tidepool: level 1 won, 3 stars, score 1390",
                             "tidepool: leaderboard of 8", "tidepool: quit chosen"})
        EXPECT_NE(first.log.find(line), std::string::npos) << line << "\n" << first.log;
    for (const char* name : {"title", "levels", "scrolled", "popup", "tips", "win", "unlocked", "leaderboard"}) {
        ASSERT_TRUE(first.snaps.count(name)) << name << "\n" << first.log;
        expectLooksLikeReference(name, frameFile(work.path() / "first", first.snaps[name]), out,
                                 name == std::string("win") ? MaxDifferingShareInFlight : MaxDifferingShare);
    }

    // The same storage on a portrait screen: the title counts the stars won, the list shows them.
    GameRun again = play("again", "720x1280", server.port, work.path() / "storage", work.path() / "again");
    EXPECT_EQ(again.status, 0) << again.log;
    EXPECT_NE(again.log.find("tidepool: progress 3 stars, best score 1390"), std::string::npos) << again.log;
    for (const char* name : {"restart-title", "restart-levels"}) {
        ASSERT_TRUE(again.snaps.count(name)) << name << "\n" << again.log;
        expectLooksLikeReference(name, frameFile(work.path() / "again", again.snaps[name]), out, MaxDifferingShare);
    }
}

}  // namespace
}  // namespace tw
