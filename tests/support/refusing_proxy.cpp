#include "refusing_proxy.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "loopback_socket.hpp"

namespace varnel::testing {
namespace {

// The client/server protocol: a packet is a 3-byte little-endian payload length, a sequence
// number, then the payload. A command is the first packet of an exchange (sequence number 0);
// its first byte says which command it is.
constexpr std::size_t kHeader = 4;
constexpr std::size_t kLongest = 0xFFFFFF;  // a payload this long goes on in the next packet
constexpr unsigned char kQuery = 0x03;
constexpr unsigned char kPrepare = 0x16;

// The error packet that answers the command numbered `sequence`.
std::string errorPacket(unsigned char sequence, const RefusingProxy::Refusal& refusal) {
    std::string payload = "\xFF";
    payload += static_cast<char>(refusal.code & 0xFF);
    payload += static_cast<char>(refusal.code >> 8);
    payload += "#" + refusal.sqlState + refusal.message;
    std::string packet;
    for (int shift = 0; shift < 24; shift += 8)
        packet += static_cast<char>((payload.size() >> shift) & 0xFF);
    packet += static_cast<char>(sequence + 1);
    return packet + payload;
}

}  // namespace

RefusingProxy::Refusal RefusingProxy::syntaxError(const std::string& marker) {
    return Refusal{marker, 1064, "42000",
                   "You have an error in your SQL syntax; check the manual that corresponds to "
                   "your MySQL server version for the right syntax to use near '" +
                       marker + "' at line 1",
                   -1};
}

RefusingProxy::RefusingProxy(const std::string& targetHost, int targetPort, std::string marker)
    : RefusingProxy(targetHost, targetPort, syntaxError(marker)) {}

RefusingProxy::RefusingProxy(const std::string& targetHost, int targetPort, Refusal refusal)
    : LoopbackProxy(targetHost, targetPort), refusal_(std::move(refusal)) {
    start();
}

RefusingProxy::~RefusingProxy() {
    stop();
}

bool RefusingProxy::fromClient(Connection& connection) {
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
        const bool command = !connection.continued && byte(3) == 0 && length > 0;
        const bool refuse = command && length < kLongest &&
                            (byte(kHeader) == kQuery || byte(kHeader) == kPrepare) &&
                            payload.find(refusal_.marker) != std::string_view::npos &&
                            (refusal_.most < 0 || refused_ < refusal_.most);
        if (refuse) {
            const std::string answer = errorPacket(byte(3), refusal_);
            if (!writeAll(connection.client, answer.data(), answer.size())) return false;
            ++refused_;
        } else if (!writeAll(connection.server, connection.pending.data() + at, kHeader + length)) {
            return false;
        }
        connection.continued = length == kLongest;
        at += kHeader + length;
    }
    connection.pending.erase(0, at);
    return true;
}

}  // namespace varnel::testing
