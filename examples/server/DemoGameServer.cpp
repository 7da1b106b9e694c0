// The demo game's server: listens on 127.0.0.1 (port 7788 by default) and speaks the host's
// framing (variable-length length prefix, then the body). Messages of the demo protocol:
//   request  1 "list scores": short 1, UTF player name
//   response 2 "scores":      short 2, int count, then count times (UTF name, int score)
//   request  3 "ping":        short 3, int token  ->  response 4 "pong": short 4, int token
// The leaderboard of the example game (examples/tidepool), kept in memory while the server runs:
//   request  5 "submit score": short 5, UTF player, int score
//                                  ->  response 6 "rank": short 6, int rank (from 1), int players
//                              (the board keeps each player's best score)
//   request  7 "top scores":   short 7, int how many (1..100)
//                                  ->  response 8 "top": short 8, int n, then n times (UTF name, int score)
// Anything else, or a request cut short, is answered with short 99, UTF error text. One thread per
// client; stop with Ctrl-C. Port 0 listens on a free port; the "listening on" line names it.
#include <asio.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>
#include <string_view>
#include <thread>

#include "net/ByteBuffer.h"
#include "net/LengthPrefix.h"

namespace {

using asio::ip::tcp;
using tw::ByteBuffer;
using tw::Bytes;

// The best score of every player, shared by the client threads.
class Leaderboard {
public:
    Leaderboard() {
        for (const auto& [name, score] : std::initializer_list<std::pair<const char*, int>>{
                 {"ada", 4200}, {"grace", 3900}, {"linus", 3100}, {"小林", 2600}, {"Σοφία", 2250}, {"さくら", 1800}, {"margaret", 1500}})
            best_[name] = score;
    }

    // Records the score when it beats the player's best; returns the player's rank and the number of players.
    std::pair<int, int> submit(const std::string& player, int score) {
        std::lock_guard lock(mutex_);
        int& best = best_.try_emplace(player, score).first->second;
        best = std::max(best, score);
        int rank = 1;
        for (const auto& [name, s] : best_)
            if (s > best || (s == best && name < player)) ++rank;
        return {rank, static_cast<int>(best_.size())};
    }

    // The n best, highest first (ties by name).
    std::vector<std::pair<std::string, int>> top(std::size_t n) {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, int>> all(best_.begin(), best_.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
        all.resize(std::min(n, all.size()));
        return all;
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> best_;
};

Leaderboard board;

Bytes frame(ByteBuffer& body) {
    ByteBuffer out;
    out.WriteLength(static_cast<int>(body.GetStreamLen()));
    out.WriteBytesWithoutLen(body.ToBytes());
    return out.ToBytes();
}

ByteBuffer answer(ByteBuffer& request) {
    ByteBuffer reply;
    switch (request.ReadShort()) {
        case 1: {
            std::string player = request.ReadUTF().value_or("nobody");
            const std::pair<const char*, int> table[] = {{"ada", 4200}, {"grace", 3900}, {"linus", 3100}};
            reply.WriteShort(2);
            reply.WriteInt(static_cast<int>(std::size(table)) + 1);
            for (const auto& [name, score] : table) {
                reply.WriteUTF(std::string(name));
                reply.WriteInt(score);
            }
            reply.WriteUTF(player);
            reply.WriteInt(1000);
            break;
        }
        case 3:
            reply.WriteShort(4);
            reply.WriteInt(request.ReadInt());
            break;
        case 5: {
            std::string player = request.ReadUTF().value_or("");
            int score = request.ReadInt();
            auto [rank, players] = board.submit(player, score);
            reply.WriteShort(6);
            reply.WriteInt(rank);
            reply.WriteInt(players);
            break;
        }
        case 7: {
            int wanted = std::clamp(request.ReadInt(), 1, 100);
            auto top = board.top(static_cast<std::size_t>(wanted));
            reply.WriteShort(8);
            reply.WriteInt(static_cast<int>(top.size()));
            for (const auto& [name, score] : top) {
                reply.WriteUTF(name);
                reply.WriteInt(score);
            }
            break;
        }
        default:
            reply.WriteShort(99);
            reply.WriteUTF(std::string("unknown request"));
    }
    return reply;
}

void serve(tcp::socket socket) {
    try {
        socket.set_option(tcp::no_delay(true));
        Bytes pending;
        std::array<std::uint8_t, 8192> chunk{};
        for (;;) {
            std::size_t n = socket.read_some(asio::buffer(chunk));
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
            for (;;) {
                if (pending.empty()) break;
                const auto prefix = tw::lengthprefix::decode(pending);
                if (prefix.status == tw::lengthprefix::Decoded::Status::Invalid) throw std::runtime_error("malformed frame");
                if (prefix.status == tw::lengthprefix::Decoded::Status::NeedMore) break;
                const std::size_t head = static_cast<std::size_t>(prefix.width), length = prefix.value;
                if (pending.size() - head < length) break;
                ByteBuffer request(Bytes(pending.begin() + static_cast<std::ptrdiff_t>(head),
                                         pending.begin() + static_cast<std::ptrdiff_t>(head + length)));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(head + length));
                ByteBuffer reply;
                try {
                    reply = answer(request);
                } catch (const std::out_of_range&) {
                    reply = ByteBuffer();
                    reply.WriteShort(99);
                    reply.WriteUTF(std::string("request cut short"));
                }
                asio::write(socket, asio::buffer(frame(reply)));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "demo server: client gone (" << e.what() << ")\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned port = 7788;
    if (argc > 1) {
        std::string_view text(argv[1]);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (ec != std::errc() || end != text.data() + text.size() || port > 65535) {
            std::cerr << "usage: tidewell_demo_server [PORT]   (PORT 1-65535, or 0 for a free one; default 7788)\n";
            return 2;
        }
    }
    try {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        std::cerr << "demo server: listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
        for (;;) {
            tcp::socket socket(io);
            acceptor.accept(socket);
            std::thread(serve, std::move(socket)).detach();
        }
    } catch (const std::system_error& e) {
        std::cerr << "demo server: cannot serve on 127.0.0.1:" << port << ": " << e.code().message() << "\n";
        return 1;
    }
}
