// A loopback TCP proxy that holds every byte for a fixed time in each direction: a link with a
// round trip of twice that delay, for the converter benchmark.
//   varnel_bench_delay_proxy <target port> <one-way delay in microseconds>
// Listens on 127.0.0.1 at a free port, prints "port=<n>" once it accepts, and serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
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

// Moves bytes from `from` to `to`, each chunk sent `delay` after it was received. The reading
// side never waits for the sending side, so the link's bandwidth is not cut by the delay.
void pump(std::shared_ptr<Socket> from, std::shared_ptr<Socket> to, Clock::duration delay) {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Chunk> queue;
    std::thread sender([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return !queue.empty(); });
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(chunk.due);
            if (chunk.bytes.empty()) {
                ::shutdown(to->get(), SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < chunk.bytes.size();) {
                const ssize_t n = ::send(to->get(), chunk.bytes.data() + sent,
                                         chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
    });
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(from->get(), buffer, sizeof buffer, 0);
        Chunk chunk{Clock::now() + delay,
                    n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()};
        {
            const std::lock_guard lock(mutex);
            queue.push_back(std::move(chunk));
        }
        arrived.notify_one();
        if (n <= 0) break;
    }
    sender.join();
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
