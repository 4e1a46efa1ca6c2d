// A loopback proxy that spreads connections over several servers, as a balancer in front of a
// cluster does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "loopback_proxy.hpp"

namespace varnel::testing {

/// Sends each new connection to the next of `targetPorts` on `targetHost` in turn (the first to
/// the first port, and after the last port the first again) and passes it on both ways. Its own
/// thread does the work; the destructor closes everything.
class RoundRobinProxy : public LoopbackProxy {
public:
    /// `targetPorts` must not be empty.
    RoundRobinProxy(const std::string& targetHost, std::vector<int> targetPorts);
    ~RoundRobinProxy() override;

private:
    int targetPortOf(std::size_t ordinal) override;

    std::vector<int> targetPorts_;
};

}  // namespace varnel::testing
