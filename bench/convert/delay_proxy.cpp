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
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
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

// Bytes on their way in one direction, each chunk due `delay` after it was received.
struct Direction {
    std::shared_ptr<Socket> from, to;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };
    std::deque<Chunk> queue;
    bool receiving = true;
    bool done = false;

    // Takes what `from` has now, without waiting; true when anything came.
    bool receive(Clock::duration delay) {
        if (!receiving) return false;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(from->get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) receiving = false;
        queue.push_back(
            Chunk{Clock::now() + delay,
                  n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()});
        return true;
    }

    // Sends every chunk that is due.
    void sendDue() {
        for (const Clock::time_point now = Clock::now();
             !done && !queue.empty() && queue.front().due <= now; queue.pop_front()) {
            const std::string& bytes = queue.front().bytes;
            if (bytes.empty()) {
                ::shutdown(to->get(), SHUT_WR);
                done = true;
                return;
            }
            for (std::size_t sent = 0; sent < bytes.size();) {
                const ssize_t n =
                    ::send(to->get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    done = true;
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
    }
};

// Serves both directions of one connection on one thread. Without a delay, a request and its
// answer follow each other within microseconds, so the thread polls without sleeping for a short
// while after each chunk: waking a sleeping thread costs more than the link under test. With a
// delay it never polls idly, since each connection's spinning thread would take a core from the
// client and the server under test on a small machine. Otherwise it sleeps until a socket is
// readable or a held chunk is due.
void serve(std::shared_ptr<Socket> client, std::shared_ptr<Socket> server, Clock::duration delay) {
    const Clock::duration spin = delay == Clock::duration::zero()
                                     ? Clock::duration(std::chrono::microseconds(500))
                                     : Clock::duration::zero();
    Direction directions[2] = {{client, server, {}}, {server, client, {}}};
    Clock::time_point lastActivity = Clock::now();
    while (!directions[0].done || !directions[1].done) {
        bool active = false;
        for (Direction& direction : directions) {
            if (direction.done) continue;
            active = direction.receive(delay) || active;
            direction.sendDue();
        }
        const Clock::time_point now = Clock::now();
        if (active) lastActivity = now;
        if (now - lastActivity < spin) continue;

        std::optional<Clock::time_point> due;
        pollfd sources[2];
        nfds_t count = 0;
        for (const Direction& direction : directions) {
            if (direction.done) continue;
            if (!direction.queue.empty())
                due = std::min(due.value_or(direction.queue.front().due),
                               direction.queue.front().due);
            if (direction.receiving) sources[count++] = pollfd{direction.from->get(), POLLIN, 0};
        }
        if (count == 0 && !due) return;
        timespec wait{};
        if (due) {
            const auto left = std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(*due - now).count());
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
        }
        ::ppoll(sources, count, due ? &wait : nullptr, nullptr);
        lastActivity = Clock::now();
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
        std::thread(serve, client, server, delay).detach();
    }
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
