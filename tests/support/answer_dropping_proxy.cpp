#include "answer_dropping_proxy.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "loopback_socket.hpp"

namespace varnel::testing {
namespace {

// The client/server protocol: a packet is a 3-byte little-endian payload length, a sequence
// number, then the payload; a command's first payload byte says which command it is.
constexpr std::size_t kHeader = 4;
constexpr unsigned char kQuery = 0x03;

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

AnswerDroppingProxy::AnswerDroppingProxy(const std::string& targetHost, int targetPort,
                                         std::string statement)
    : LoopbackProxy(targetHost, targetPort), statement_(std::move(statement)) {
    start();
}

AnswerDroppingProxy::~AnswerDroppingProxy() {
    stop();
}

bool AnswerDroppingProxy::fromClient(Connection& connection) {
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(connection.client, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    connection.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (connection.pending.size() - at >= kHeader) {
        const auto byte = [&](std::size_t i) {
            return static_cast<unsigned char>(connection.pending[at + i]);
        };
        const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (connection.pending.size() - at < kHeader + length) break;
        const std::string_view payload(connection.pending.data() + at + kHeader, length);
        if (armed_ && byte(3) == 0 && length > 0 && byte(kHeader) == kQuery &&
            sameText(payload.substr(1), statement_)) {
            armed_ = false;
            connection.continued = true;  // this connection's next answer is lost
        }
        if (!writeAll(connection.server, connection.pending.data() + at, kHeader + length))
            return false;
        at += kHeader + length;
    }
    connection.pending.erase(0, at);
    return true;
}

bool AnswerDroppingProxy::fromServer(Connection& connection) {
    if (!connection.continued) return LoopbackProxy::fromServer(connection);
    // The answer has come: the server has done the command. The client never hears of it.
    dropped_ = true;
    return false;
}

}  // namespace varnel::testing
