/*
 * Passes traffic through the base proxy until silent_ is set; then both handlers return true
 * without calling it, so nothing more is forwarded.
 */
#include "silencing_proxy.hpp"

namespace varnel::testing {

SilencingProxy::SilencingProxy(const std::string& targetHost, int targetPort)
    : LoopbackProxy(targetHost, targetPort) {
    start();
}

SilencingProxy::~SilencingProxy() {
    // Stopped here, while silent_ and the overrides still exist.
    stop();
}

bool SilencingProxy::fromClient(Connection& connection) {
    return silent_ || LoopbackProxy::fromClient(connection);
}

bool SilencingProxy::fromServer(Connection& connection) {
    return silent_ || LoopbackProxy::fromServer(connection);
}

}  // namespace varnel::testing
