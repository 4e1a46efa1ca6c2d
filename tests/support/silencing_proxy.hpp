// A loopback proxy in front of a database server that can be made to stop answering.
#pragma once

#include <atomic>
#include <string>

#include "loopback_proxy.hpp"

namespace varnel::testing {

/// Listens on a free loopback port and passes every connection on to `targetHost`:`targetPort`,
/// both ways, until goSilent(): from then on it passes nothing more in either direction and
/// answers no new connection, yet keeps every connection open, as a stuck server or a dropped
/// network does. Its own thread does the work; the destructor closes everything.
class SilencingProxy : public LoopbackProxy {
public:
    SilencingProxy(const std::string& targetHost, int targetPort);
    ~SilencingProxy() override;

    /// Takes effect before the proxy passes on any byte that arrives after the call.
    void goSilent() noexcept { silent_ = true; }

private:
    // Checked once more right before bytes would go on: goSilent() may have come while the
    // proxy was waiting for them.
    bool fromClient(Connection& connection) override;
    bool fromServer(Connection& connection) override;
    bool serving() const override { return !silent_; }

    std::atomic<bool> silent_ = false;
};

}  // namespace varnel::testing
