// A loopback proxy in front of a database server that can cut one connection while the others
// go on.
#pragma once

#include <cstddef>
#include <string>

#include "loopback_proxy.hpp"

namespace varnel::testing {

/// Passes every connection on to `targetHost`:`targetPort`, both ways, until cut() closes one
/// of them, as a link that drops for one connection only (a balancer or a firewall forgetting
/// it). Its own thread does the work; the destructor closes everything.
class CuttingProxy : public LoopbackProxy {
public:
    CuttingProxy(const std::string& targetHost, int targetPort);
    ~CuttingProxy() override;

    /// Closes both sides of the `ordinal`-th connection (1 is the first) and returns once they
    /// are closed; a connection not open (not yet made, or gone) is left alone.
    void cut(std::size_t ordinal);
};

}  // namespace varnel::testing
