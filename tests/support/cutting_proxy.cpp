/*
 * Closes a numbered connection on the proxy's own thread, which uses the connection list without a
 * lock.
 */
#include "cutting_proxy.hpp"

namespace varnel::testing {

CuttingProxy::CuttingProxy(const std::string& targetHost, int targetPort)
    : LoopbackProxy(targetHost, targetPort) {
    start();
}

CuttingProxy::~CuttingProxy() {
    stop();
}

void CuttingProxy::cut(std::size_t ordinal) {
    onThread([this, ordinal] { closeConnection(ordinal); });
}

}  // namespace varnel::testing
