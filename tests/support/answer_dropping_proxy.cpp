/*
 * Forwards traffic until one chosen query has gone through, then closes that connection in place
 * of delivering its answer. fromClient() spots the query and marks its connection through
 * `continued`; fromServer() acts on the mark when the server next has something to read.
 */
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
    return takeClientPackets(connection, [&](const ClientPacket& packet) {
        // The emptiness test must precede payload[0]. substr(1) takes off the command byte, so
        // 0x03 followed by "COMMIT" matches the statement "commit".
        if (armed_ && packet.sequence == 0 && !packet.payload.empty() &&
            packet.payload[0] == wire::kQuery && sameText(packet.payload.substr(1), statement_)) {
            // Disarmed for every connection, so the same query passes normally when the client
            // reconnects and repeats it.
            armed_ = false;
            connection.continued = true;  // this connection's next answer is lost
        }
        return writeAll(connection.server, packet.bytes.data(), packet.bytes.size());
    });
}

bool AnswerDroppingProxy::fromServer(Connection& connection) {
    if (!connection.continued) return LoopbackProxy::fromServer(connection);
    // The answer has come: the server has done the command. The client never hears of it.
    dropped_ = true;
    // False makes run() close both sockets with the answer still unread.
    return false;
}

}  // namespace varnel::testing
