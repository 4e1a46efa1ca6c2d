// The frame of the test proxies in front of a database server on loopback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnel::testing {

/// The client/server protocol as the proxies read it: a packet is a 3-byte little-endian payload
/// length, a sequence number, then the payload. A command is the first packet of an exchange
/// (sequence number 0); its first payload byte says which command it is.
namespace wire {
inline constexpr std::size_t kHeader = 4;
inline constexpr std::size_t kLongest = 0xFFFFFF;  // a payload this long goes on in the next packet
inline constexpr unsigned char kQuery = 0x03;
inline constexpr unsigned char kPrepare = 0x16;
}  // namespace wire

/// One whole packet from the client.
struct ClientPacket {
    unsigned char sequence;
    std::string_view payload;
    std::string_view bytes;  // header and payload, as they came
};

/// Listens on a free loopback port, opens a connection to `targetHost`:`targetPort` for each one
/// it accepts, and on its own thread hands what arrives on either side to the hooks below. A
/// subclass calls start() at the end of its constructor and stop() first in its destructor, so
/// that the thread never calls a hook of an object not yet made or already gone.
class LoopbackProxy {
public:
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const noexcept { return port_; }

protected:
    /// One client and its connection to the server, with the client's bytes that a hook kept
    /// back (a packet not yet whole, say).
    struct Connection {
        int client;
        int server;
        std::string pending;
        bool continued = false;   // free for the hooks: whether the last packet goes on
        std::size_t ordinal = 0;  // 1 for the first connection passed on, 2 for the next, ...
    };

    /// Refuses anything but a loopback target at once; throws std::system_error.
    LoopbackProxy(const std::string& targetHost, int targetPort);
    virtual ~LoopbackProxy();
    void start();
    /// Ends the thread and closes every socket; later calls do nothing.
    void stop();

    /// Bytes arrived from the client (the server); false ends the connection. Both pass them on.
    virtual bool fromClient(Connection& connection);
    virtual bool fromServer(Connection& connection);
    /// While false no byte moves, and a new client is taken and held open, never answered.
    virtual bool serving() const { return true; }
    /// The loopback port that the `ordinal`-th connection passed on goes to; on the proxy's
    /// thread. The target's port unless a subclass spreads connections over several servers.
    virtual int targetPortOf(std::size_t ordinal) {
        (void)ordinal;
        return targetPort_;
    }

    /// Runs `task` on the proxy's thread between two waits and returns once it has run, so that
    /// the thread sees a change serving() depends on at once; only after start().
    void onThread(std::function<void()> task);
    /// Closes every connection and every client held; on the proxy's thread (or once it ended).
    void closeEveryConnection();
    /// Closes both sides of the `ordinal`-th connection passed on if it is open; on the proxy's
    /// thread.
    void closeConnection(std::size_t ordinal);

    /// Passes what `from` has to `to`; false when either side is gone.
    static bool forward(int from, int to);

    /// Reads what the client sent and hands each whole packet, in order, to `take`, which passes
    /// it on or answers it itself; keeps a packet not yet whole back. False when the client is
    /// gone or `take` returned false.
    static bool takeClientPackets(Connection& connection,
                                  const std::function<bool(const ClientPacket&)>& take);

private:
    void run();
    void accept();

    std::string targetHost_;
    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};  // stop()'s and onThread()'s signals to the thread
    std::vector<Connection> connections_;
    std::vector<int> held_;  // clients taken while not serving
    std::size_t accepted_ = 0;
    std::mutex callerMutex_;  // one onThread() at a time
    std::mutex taskMutex_;
    std::condition_variable taskDone_;
    std::function<void()> task_;  // onThread()'s, until the thread has run it
    std::thread thread_;
};

}  // namespace varnel::testing
