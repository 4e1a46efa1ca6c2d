/*
 * Relays bytes between clients and a loopback server from a single thread that sleeps in poll().
 * run() watches a wake pipe, the listener and both sockets of each connection, and calls the
 * virtual hooks when a socket has something to report. The connection lists belong to that thread
 * and have no lock; other threads reach them through onThread(), which hands over a task and
 * waits, or through stop(), which joins the thread before it cleans up.
 */
#include "loopback_proxy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "loopback_socket.hpp"

namespace varnel::testing {

LoopbackProxy::LoopbackProxy(const std::string& targetHost, int targetPort)
    : targetHost_(targetHost), targetPort_(targetPort) {
    // Called for its check alone: a target that is not loopback throws here, before any descriptor
    // is open.
    loopbackAddress(targetHost_, targetPort_);
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        // Saved first because close() may overwrite errno. The destructor does not run when a
        // constructor throws, hence the close by hand.
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
}

LoopbackProxy::~LoopbackProxy() {
    stop();
}

void LoopbackProxy::start() {
    thread_ = std::thread([this] { run(); });
}

void LoopbackProxy::stop() {
    // listener_ doubles as the mark of a stopped proxy, so the base destructor's call after a
    // subclass's does nothing.
    if (listener_ < 0) return;
    const char stop = 's';
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // Not joinable if start() never ran. After the join no other thread uses the lists, so they
    // can be cleared here.
    if (thread_.joinable()) thread_.join();
    closeEveryConnection();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(listener_);
    listener_ = -1;
}

void LoopbackProxy::onThread(std::function<void()> task) {
    const std::lock_guard oneAtATime(callerMutex_);
    // Held while the task is set and the byte written; wait() releases it, and only then can run()
    // take the task. The completion signal therefore cannot be missed. A task must not call
    // onThread() itself: it would wait for its own thread.
    std::unique_lock lock(taskMutex_);
    task_ = std::move(task);
    const char run = 't';
    while (::write(wake_[1], &run, 1) < 0 && errno == EINTR) {
    }
    // An empty task_ means done, which also guards against spurious wake-ups.
    taskDone_.wait(lock, [this] { return !task_; });
}

void LoopbackProxy::closeEveryConnection() {
    for (const Connection& connection : connections_) {
        ::close(connection.client);
        ::close(connection.server);
    }
    connections_.clear();
    for (const int held : held_) ::close(held);
    held_.clear();
}

void LoopbackProxy::closeConnection(std::size_t ordinal) {
    for (auto connection = connections_.begin(); connection != connections_.end(); ++connection) {
        if (connection->ordinal != ordinal) continue;
        ::close(connection->client);
        ::close(connection->server);
        connections_.erase(connection);
        // The erase has invalidated the iterator, so the loop must not go on.
        return;
    }
}

bool LoopbackProxy::fromClient(Connection& connection) {
    return forward(connection.client, connection.server);
}

bool LoopbackProxy::fromServer(Connection& connection) {
    return forward(connection.server, connection.client);
}

bool LoopbackProxy::takeClientPackets(Connection& connection,
                                      const std::function<bool(const ClientPacket&)>& take) {
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(connection.client, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    // Zero means the client closed its side; bytes of an unfinished packet are then dropped with
    // the connection.
    if (got <= 0) return false;
    connection.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    // One read may bring several packets or a piece of one; what is incomplete waits in `pending`
    // for the next call.
    while (connection.pending.size() - at >= wire::kHeader) {
        const auto byte = [&](std::size_t i) {
            return static_cast<unsigned char>(connection.pending[at + i]);
        };
        // Length bytes 05 01 00 give 5 + 256 = 261, so the packet is whole once 265 bytes are
        // there, header included.
        const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (connection.pending.size() - at < wire::kHeader + length) break;
        const std::string_view bytes(connection.pending.data() + at, wire::kHeader + length);
        // The views point into `pending`, so `take` must not keep them; the erase waits until the
        // loop is over.
        if (!take(ClientPacket{byte(3), bytes.substr(wire::kHeader), bytes})) return false;
        at += bytes.size();
    }
    connection.pending.erase(0, at);
    return true;
}

bool LoopbackProxy::forward(int from, int to) {
    char buffer[64 * 1024];
    ssize_t got;
    do {
        got = ::recv(from, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 && writeAll(to, buffer, static_cast<std::size_t>(got));
}

void LoopbackProxy::run() {
    for (;;) {
        // Rebuilt on each pass: slots 0 and 1 are fixed, and connection i has its client at 2 + 2i
        // and its server at 3 + 2i.
        std::vector<pollfd> watched = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (serving()) {
            for (const Connection& connection : connections_) {
                watched.push_back({connection.client, POLLIN, 0});
                watched.push_back({connection.server, POLLIN, 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) {
            char command = 's';
            ssize_t got;
            do {
                got = ::read(wake_[0], &command, 1);
            } while (got < 0 && errno == EINTR);
            // A closed or failed pipe ends the thread just as the stop command does.
            if (got != 1 || command == 's') return;
            const std::lock_guard lock(taskMutex_);
            task_();
            task_ = nullptr;
            taskDone_.notify_all();
            // The task may have removed connections, so the poll results no longer match the list;
            // poll again.
            continue;
        }
        // The connections that were watched; walked backwards, so that dropping a finished one
        // leaves the indices ahead intact. A new connection joins only after them.
        for (std::size_t i = (watched.size() - 2) / 2; i-- > 0;) {
            Connection& connection = connections_[i];
            // Any event counts, hang-ups and errors too: the hook's recv() then reports the end.
            bool open = watched[2 + 2 * i].revents == 0 || fromClient(connection);
            if (open && watched[3 + 2 * i].revents != 0) open = fromServer(connection);
            if (!open) {
                ::close(connection.client);
                ::close(connection.server);
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (watched[1].revents != 0) accept();
    }
}

void LoopbackProxy::accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // A held client gets no server connection and no ordinal, and stays open until
    // closeEveryConnection().
    if (!serving()) {
        held_.push_back(client);
        return;
    }
    // Counted before connecting, so a failed attempt uses up its number.
    const std::size_t ordinal = ++accepted_;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopbackAddress(targetHost_, targetPortOf(ordinal));
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    connections_.push_back({client, server, {}, false, ordinal});
}

}  // namespace varnel::testing
