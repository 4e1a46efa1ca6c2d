#include "refusing_proxy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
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
    : targetHost_(targetHost), targetPort_(targetPort), refusal_(std::move(refusal)) {
    loopbackAddress(targetHost_, targetPort_);  // refuses anything but loopback at once
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
    thread_ = std::thread([this] { run(); });
}

RefusingProxy::~RefusingProxy() {
    const char stop = 's';
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    for (const Pair& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.server);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
}

void RefusingProxy::run() {
    for (;;) {
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& pair : pairs_) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) return;
        // Walked backwards, so that dropping a finished pair leaves the indices ahead intact.
        for (std::size_t i = (watched.size() - 2) / 2; i-- > 0;) {
            Pair& pair = pairs_[i];
            bool open = watched[2 + 2 * i].revents == 0 || fromClient(pair);
            if (open && watched[3 + 2 * i].revents != 0) {
                char buffer[64 * 1024];
                ssize_t got;
                do {
                    got = ::recv(pair.server, buffer, sizeof buffer, 0);
                } while (got < 0 && errno == EINTR);
                open = got > 0 && writeAll(pair.client, buffer, static_cast<std::size_t>(got));
            }
            if (!open) {
                ::close(pair.client);
                ::close(pair.server);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (watched[1].revents != 0) accept();
    }
}

void RefusingProxy::accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopbackAddress(targetHost_, targetPort_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    pairs_.push_back({client, server, {}});
}

bool RefusingProxy::fromClient(Pair& pair) {
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(pair.client, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    pair.pending.append(buffer, static_cast<std::size_t>(got));
    // Whole packets only: the marker may arrive in pieces.
    std::size_t at = 0;
    while (pair.pending.size() - at >= kHeader) {
        const auto byte = [&](std::size_t i) {
            return static_cast<unsigned char>(pair.pending[at + i]);
        };
        const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (pair.pending.size() - at < kHeader + length) break;
        const std::string_view payload(pair.pending.data() + at + kHeader, length);
        const bool command = !pair.continued && byte(3) == 0 && length > 0;
        const bool refuse = command && length < kLongest &&
                            (byte(kHeader) == kQuery || byte(kHeader) == kPrepare) &&
                            payload.find(refusal_.marker) != std::string_view::npos &&
                            (refusal_.most < 0 || refused_ < refusal_.most);
        if (refuse) {
            const std::string answer = errorPacket(byte(3), refusal_);
            if (!writeAll(pair.client, answer.data(), answer.size())) return false;
            ++refused_;
        } else if (!writeAll(pair.server, pair.pending.data() + at, kHeader + length)) {
            return false;
        }
        pair.continued = length == kLongest;
        at += kHeader + length;
    }
    pair.pending.erase(0, at);
    return true;
}

}  // namespace varnel::testing
