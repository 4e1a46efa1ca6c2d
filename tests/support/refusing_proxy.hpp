// A loopback proxy in front of a database server that refuses statements holding a marker text.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace varnel::testing {

/// Listens on a free loopback port and passes every connection on to `targetHost`:`targetPort`,
/// both ways, except client commands that prepare or run SQL (COM_STMT_PREPARE, COM_QUERY)
/// whose text contains `marker`: those never reach the server, and the client gets the server's
/// own answer to a statement it cannot parse (error 1064, SQLSTATE 42000), as an older server
/// gives for syntax it lacks, or another error chosen by the test. Its own thread does the work;
/// the destructor closes everything.
class RefusingProxy {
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
    ~RefusingProxy();
    RefusingProxy(const RefusingProxy&) = delete;
    RefusingProxy& operator=(const RefusingProxy&) = delete;

    int port() const noexcept { return port_; }
    /// How many commands were refused so far.
    int refused() const noexcept { return refused_; }

private:
    // One client connection and its server connection, with the client's bytes not yet passed
    // on because they do not complete a packet.
    struct Pair {
        int client;
        int server;
        std::string pending;
        bool continued = false;  // the last packet was cut at 16 MiB: the next one goes on as is
    };

    void run();
    void accept();
    bool fromClient(Pair& pair);

    std::string targetHost_;
    int targetPort_;
    Refusal refusal_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};  // the destructor's signal to the thread
    std::vector<Pair> pairs_;
    std::atomic<int> refused_ = 0;
    std::thread thread_;
};

}  // namespace varnel::testing
