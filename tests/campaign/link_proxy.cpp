#include "link_proxy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "loopback_socket.hpp"

namespace varnel::campaign {
namespace {

// A command to the thread and the pipe on which it answers once the command took effect.
struct Message {
    char what;
    int answer;
};

bool forward(int from, int to) {
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(from, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 && varnel::testing::writeAll(to, buffer, static_cast<std::size_t>(got));
}

}  // namespace

LinkProxy::LinkProxy(int targetPort) : targetPort_(targetPort) {
    listener_ = varnel::testing::listenOnLoopback(port_);
    // wake_[0]/[1]: commands to the thread; the thread answers each on done_.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
    thread_ = std::thread([this] { run(); });
}

LinkProxy::~LinkProxy() {
    command('s');
    thread_.join();
    closeAll();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
}

void LinkProxy::cut() {
    command('c');
}
void LinkProxy::blackHole() {
    command('b');
}
void LinkProxy::mend() {
    command('m');
}

void LinkProxy::command(char what) {
    // One command at a time, each acknowledged by the thread once it has taken effect.
    const std::lock_guard lock(commandMutex_);
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    const Message message = {what, done[1]};
    while (::write(wake_[1], &message, sizeof message) < 0 && errno == EINTR) {
    }
    char answer;
    while (::read(done[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(done[0]);
    ::close(done[1]);
}

void LinkProxy::closeAll() {
    for (const Pair& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.server);
    }
    pairs_.clear();
    for (const int held : held_) ::close(held);
    held_.clear();
}

void LinkProxy::run() {
    for (;;) {
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (!blackHoled_) {
            for (const Pair& pair : pairs_) {
                watched.push_back({pair.client, POLLIN, 0});
                watched.push_back({pair.server, POLLIN, 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) {
            Message message;
            if (::read(wake_[0], &message, sizeof message) != sizeof message) return;
            const char what = message.what;
            if (what == 'c' || what == 'm') closeAll();
            if (what == 'b') blackHoled_ = true;
            if (what == 'm') blackHoled_ = false;
            const char done = 'd';
            while (::write(message.answer, &done, 1) < 0 && errno == EINTR) {
            }
            if (what == 's') return;
            continue;
        }
        for (std::size_t i = (watched.size() - 2) / 2; i-- > 0;) {
            const Pair pair = pairs_[i];
            bool open = watched[2 + 2 * i].revents == 0 || forward(pair.client, pair.server);
            if (open && watched[3 + 2 * i].revents != 0) open = forward(pair.server, pair.client);
            if (!open) {
                ::close(pair.client);
                ::close(pair.server);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (watched[1].revents != 0) accept();
    }
}

void LinkProxy::accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    if (blackHoled_) {
        held_.push_back(client);
        return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = varnel::testing::loopbackAddress("127.0.0.1", targetPort_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    pairs_.push_back({client, server});
}

}  // namespace varnel::campaign
