// A loopback proxy in front of a database server that refuses statements holding a marker text.
#pragma once

#include <atomic>
#include <string>

#include "loopback_proxy.hpp"

namespace varnel::testing {

/// Listens on a free loopback port and passes every connection on to `targetHost`:`targetPort`,
/// both ways, except client commands that prepare or run SQL (COM_STMT_PREPARE, COM_QUERY)
/// whose text contains `marker`: those never reach the server, and the client gets the server's
/// own answer to a statement it cannot parse (error 1064, SQLSTATE 42000), as an older server
/// gives for syntax it lacks, or another error chosen by the test. Its own thread does the work;
/// the destructor closes everything.
class RefusingProxy : public LoopbackProxy {
public:
    /// Which commands are refused (those holding `marker`, the first `most` of them, or all
    /// when `most` is negative) and the error they get.
    struct Refusal {
        std::string marker;
        int code;
        std::string sqlState;  // five characters
        std::string message;
        int most;
    };
    /// The server's answer to syntax it cannot parse, for every command holding `marker`.
    static Refusal syntaxError(const std::string& marker);

    RefusingProxy(const std::string& targetHost, int targetPort, std::string marker);
    RefusingProxy(const std::string& targetHost, int targetPort, Refusal refusal);
    ~RefusingProxy() override;

    /// How many commands were refused so far.
    int refused() const noexcept { return refused_; }

private:
    // Passes on whole packets only, since the marker may arrive in pieces; `continued` of the
    // connection tells that the last packet was cut at 16 MiB and the next one goes on as is.
    bool fromClient(Connection& connection) override;

    Refusal refusal_;
    std::atomic<int> refused_ = 0;
};

}  // namespace varnel::testing
