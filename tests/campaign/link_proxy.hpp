// The campaign's own link between the command and the server, which it can cut.
#pragma once

#include <atomic>

#include "loopback_proxy.hpp"

namespace varnel::campaign {

/// Passes every connection on to 127.0.0.1:`targetPort`, both ways. cut() closes every
/// connection at once, as a reset link does; blackHole() passes nothing more and answers no new
/// connection while keeping every connection open, as a link that drops every packet does;
/// mend() ends the black hole (the connections it swallowed are closed) and passes new
/// connections again. Each takes effect before it returns.
class LinkProxy : public varnel::testing::LoopbackProxy {
public:
    explicit LinkProxy(int targetPort);
    ~LinkProxy() override;

    void cut();
    void blackHole();
    void mend();

private:
    bool serving() const override { return !blackHoled_; }

    std::atomic<bool> blackHoled_ = false;
};

}  // namespace varnel::campaign
