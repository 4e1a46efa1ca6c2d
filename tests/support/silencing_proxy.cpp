#include "silencing_proxy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "loopback_socket.hpp"

namespace varnel::testing {
namespace {

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SilencingProxy::SilencingProxy(const std::string& targetHost, int targetPort)
    : targetHost_(targetHost), targetPort_(targetPort) {
    loopbackAddress(targetHost_, targetPort_);  // refuses anything but loopback at once
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throwSystemError("pipe2");
    }
    thread_ = std::thread([this] { run(); });
}

SilencingProxy::~SilencingProxy() {
    const char stop = 's';
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    for (const auto& [client, server] : pairs_) {
        ::close(client);
        ::close(server);
    }
    for (const int held : held_) ::close(held);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
}

void SilencingProxy::run() {
    for (;;) {
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        const bool silent = silent_;
        if (!silent)
            for (const auto& [client, server] : pairs_) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({server, POLLIN, 0});
            }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) return;
        // The pairs that were watched; walked backwards, so that dropping a finished pair leaves
        // the indices ahead intact. A new connection joins only after them.
        for (std::size_t i = (watched.size() - 2) / 2; i-- > 0;) {
            const auto [client, server] = pairs_[i];
            const bool fromClient = watched[2 + 2 * i].revents != 0;
            const bool fromServer = watched[3 + 2 * i].revents != 0;
            if ((fromClient && !forward(client, server)) ||
                (fromServer && !forward(server, client))) {
                ::close(client);
                ::close(server);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (watched[1].revents != 0) accept();
    }
}

void SilencingProxy::accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    if (silent_) {
        held_.push_back(client);  // taken, and never answered
        return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopbackAddress(targetHost_, targetPort_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    pairs_.emplace_back(client, server);
}

bool SilencingProxy::forward(int from, int to) {
    // Checked once more right before the bytes would go on: goSilent() may have come while
    // the proxy was waiting for them.
    if (silent_) return true;
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(from, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 && writeAll(to, buffer, static_cast<std::size_t>(got));
}

}  // namespace varnel::testing
