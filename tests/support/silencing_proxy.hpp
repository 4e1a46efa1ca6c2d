// A loopback proxy in front of a database server that can be made to stop answering.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnel::testing {

/// Listens on a free loopback port and passes every connection on to `targetHost`:`targetPort`,
/// both ways, until goSilent(): from then on it passes nothing more in either direction and
/// answers no new connection, yet keeps every connection open, as a stuck server or a dropped
/// network does. Its own thread does the work; the destructor closes everything.
class SilencingProxy {
public:
    SilencingProxy(const std::string& targetHost, int targetPort);
    ~SilencingProxy();
    SilencingProxy(const SilencingProxy&) = delete;
    SilencingProxy& operator=(const SilencingProxy&) = delete;

    int port() const noexcept { return port_; }
    /// Takes effect before the proxy passes on any byte that arrives after the call.
    void goSilent() noexcept { silent_ = true; }

private:
    void run();
    void accept();
    bool forward(int from, int to);

    std::string targetHost_;
    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};                  // the destructor's signal to the thread
    std::vector<std::pair<int, int>> pairs_;  // client socket, server socket
    std::vector<int> held_;                   // connections taken while silent
    std::atomic<bool> silent_ = false;
    std::thread thread_;
};

}  // namespace varnel::testing
