/*
 * Picks a server port for each connection from a list, in rotation.
 */
#include "round_robin_proxy.hpp"

#include <utility>

namespace varnel::testing {

RoundRobinProxy::RoundRobinProxy(const std::string& targetHost, std::vector<int> targetPorts)
    : LoopbackProxy(targetHost, targetPorts.at(0)), targetPorts_(std::move(targetPorts)) {
    start();
}

RoundRobinProxy::~RoundRobinProxy() {
    stop();
}

int RoundRobinProxy::targetPortOf(std::size_t ordinal) {
    // Ordinals start at 1. With three ports, ordinal 4 gives 3 % 3 = 0, the first port again.
    return targetPorts_[(ordinal - 1) % targetPorts_.size()];
}

}  // namespace varnel::testing
