// A loopback TCP proxy that holds every byte for a fixed time in each direction: a link with a
// round trip of twice that delay, for the converter benchmark.
//   varnel_bench_delay_proxy <target port> <one-way delay in microseconds>
// Listens on 127.0.0.1 at a free port, prints "port=<n>" once it accepts, and serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::runtime_error("socket failed");
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Moves bytes from `from` to `to`, each chunk sent `delay` after it was received. One thread
// both receives and sends, waiting for whichever comes first: no hand-over between threads adds
// to the delay, and with no delay a chunk goes out as soon as it came in.
void pump(std::shared_ptr<Socket> from, std::shared_ptr<Socket> to, Clock::duration delay) {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };
    std::deque<Chunk> queue;
    bool receiving = true;
    char buffer[64 * 1024];
    for (;;) {
        for (Clock::time_point now = Clock::now(); !queue.empty() && queue.front().due <= now;) {
            const std::string& bytes = queue.front().bytes;
            if (bytes.empty()) {
                ::shutdown(to->get(), SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < bytes.size();) {
                const ssize_t n =
                    ::send(to->get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            queue.pop_front();
        }
        timespec wait{};
        if (!queue.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                queue.front().due - Clock::now());
            wait.tv_nsec = std::max<long>(0, static_cast<long>(left.count()));
            wait.tv_sec = wait.tv_nsec / 1000000000;
            wait.tv_nsec %= 1000000000;
        }
        pollfd source{from->get(), POLLIN, 0};
        const int ready =
            ::ppoll(&source, receiving ? 1 : 0, queue.empty() ? nullptr : &wait, nullptr);
        if (ready <= 0 || !receiving) continue;
        const ssize_t n = ::recv(from->get(), buffer, sizeof buffer, 0);
        if (n <= 0) receiving = false;
        queue.push_back(
            Chunk{Clock::now() + delay,
                  n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()});
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <target port> <one-way delay in microseconds>\n", argv[0]);
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    const auto delay = std::chrono::microseconds(std::atol(argv[2]));

    Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    std::printf("port=%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (;;) {
        const int accepted = ::accept(listener.get(), nullptr, nullptr);
        if (accepted < 0) continue;
        auto client = std::make_shared<Socket>(accepted);
        auto server = std::make_shared<Socket>(::socket(AF_INET, SOCK_STREAM, 0));
        const sockaddr_in target = loopback(targetPort);
        if (::connect(server->get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
            0)
            continue;
        noDelay(client->get());
        noDelay(server->get());
        std::thread(pump, client, server, delay).detach();
        std::thread(pump, server, client, delay).detach();
    }
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
