/*
 * Answers selected SQL commands with a made-up server error and forwards everything else.
 * fromClient() judges each whole packet, and a refused one is answered straight to the client,
 * whose connection stays open. The count of refusals is shared by all connections, so a limit
 * applies to the proxy as a whole.
 */
#include "refusing_proxy.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "loopback_socket.hpp"

namespace varnel::testing {
namespace {

// The error packet that answers the command numbered `sequence`.
std::string errorPacket(unsigned char sequence, const RefusingProxy::Refusal& refusal) {
    std::string payload = "\xFF";
    // The code goes low byte first: 1064 is 0x0428, sent as 28 04.
    payload += static_cast<char>(refusal.code & 0xFF);
    payload += static_cast<char>(refusal.code >> 8);
    payload += "#" + refusal.sqlState + refusal.message;
    std::string packet;
    for (int shift = 0; shift < 24; shift += 8)
        packet += static_cast<char>((payload.size() >> shift) & 0xFF);
    // An answer carries the number after the command's: 1 for a command numbered 0.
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
    return takeClientPackets(connection, [&](const ClientPacket& packet) {
        const std::size_t length = packet.payload.size();
        // Sequence numbers wrap after 255, so a continuation can also be numbered 0; `continued`
        // tells it from a new command.
        const bool command = !connection.continued && packet.sequence == 0 && length > 0;
        // A packet of the greatest length is never refused, since the rest of its statement would
        // still follow.
        const bool refuse =
            command && length < wire::kLongest &&
            (packet.payload[0] == wire::kQuery || packet.payload[0] == wire::kPrepare) &&
            packet.payload.find(refusal_.marker) != std::string_view::npos &&
            (refusal_.most < 0 || refused_ < refusal_.most);
        // Set only after `command` has used the previous packet's value.
        connection.continued = length == wire::kLongest;
        if (!refuse) return writeAll(connection.server, packet.bytes.data(), packet.bytes.size());
        // Raised before the answer goes out, so a client that has seen the error finds it counted.
        ++refused_;
        const std::string answer = errorPacket(packet.sequence, refusal_);
        return writeAll(connection.client, answer.data(), answer.size());
    });
}

}  // namespace varnel::testing
