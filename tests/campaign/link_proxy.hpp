// The campaign's own link between the command and the server, which it can cut.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnel::campaign {

/// Listens on a free loopback port and passes every connection on to 127.0.0.1:`targetPort`,
/// both ways, on a thread of its own. cut() closes every connection at once, as a reset link
/// does; blackHole() passes nothing more and answers no new connection while keeping every
/// connection open, as a link that drops every packet does; mend() ends the black hole (the
/// connections it swallowed are closed) and passes new connections again.
class LinkProxy {
public:
    explicit LinkProxy(int targetPort);
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    int port() const noexcept { return port_; }
    void cut();
    void blackHole();
    void mend();

private:
    struct Pair {
        int client;
        int server;
    };
    void run();
    void command(char what);
    void closeAll();
    void accept();

    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    bool blackHoled_ = false;  // the thread's own
    std::vector<Pair> pairs_;
    std::vector<int> held_;
    std::mutex commandMutex_;
    std::thread thread_;
};

}  // namespace varnel::campaign
