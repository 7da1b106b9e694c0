// The demo game's server: listens on 127.0.0.1 (port 7788 by default) and speaks the host's
// framing (variable-length length prefix, then the body). Messages of the demo protocol:
//   request  1 "list scores": short 1, UTF player name
//   response 2 "scores":      short 2, int count, then count times (UTF name, int score)
//   request  3 "ping":        short 3, int token  ->  response 4 "pong": short 4, int token
// Anything else is answered with short 99, UTF error text. One thread per client; stop with Ctrl-C.
#include <asio.hpp>

#include <charconv>
#include <iostream>
#include <string_view>
#include <thread>

#include "net/ByteBuffer.h"
#include "net/LengthPrefix.h"

namespace {

using asio::ip::tcp;
using tw::ByteBuffer;
using tw::Bytes;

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
                ByteBuffer reply = answer(request);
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
        if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
            std::cerr << "usage: tidewell_demo_server [PORT]   (PORT 1-65535, default 7788)\n";
            return 2;
        }
    }
    try {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        std::cerr << "demo server: listening on 127.0.0.1:" << port << "\n";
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
