/*
 * Builds socket addresses, opens listeners and writes whole buffers for the proxies. Targets and
 * listeners both go through the one address check that keeps them on this machine.
 */
#include "loopback_socket.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace varnel::testing {

sockaddr_in loopbackAddress(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Takes dotted numbers only; a name such as "localhost" is refused.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + host);
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127)
        throw std::invalid_argument("the proxy only forwards to loopback: " + host);
    return address;
}

int listenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address = loopbackAddress("127.0.0.1", 0);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose a free port, which getsockname() then reads back.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "listening on loopback");
    }
    port = ntohs(address.sin_port);
    return listener;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the data. MSG_NOSIGNAL turns a closed peer into an error
        // return, where SIGPIPE would end the test process.
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace varnel::testing
