// A loopback proxy in front of a database server that loses the answer to a command.
#pragma once

#include <atomic>
#include <string>

#include "loopback_proxy.hpp"

namespace varnel::testing {

/// Passes every connection on to `targetHost`:`targetPort`, both ways, until the first query
/// whose text is `statement` (ASCII case ignored): that one reaches the server, and the
/// connection is closed when its answer arrives, which the client never gets; as a link lost
/// right after the server received the command. Its own thread does the work.
class AnswerDroppingProxy : public LoopbackProxy {
public:
    AnswerDroppingProxy(const std::string& targetHost, int targetPort, std::string statement);
    ~AnswerDroppingProxy() override;

    /// Whether an answer was lost so far.
    bool dropped() const noexcept { return dropped_; }

private:
    // Whole packets only, since the statement may arrive in pieces.
    bool fromClient(Connection& connection) override;
    bool fromServer(Connection& connection) override;

    std::string statement_;
    std::atomic<bool> armed_ = true;
    std::atomic<bool> dropped_ = false;
};

}  // namespace varnel::testing
