/*
 * Forwards connections to a local port and can cut or silence them; each change runs through
 * onThread, and mend() closes swallowed connections before serving resumes.
 */
#include "link_proxy.hpp"

namespace varnel::campaign {

LinkProxy::LinkProxy(int targetPort) : LoopbackProxy("127.0.0.1", targetPort) {
    start();
}

LinkProxy::~LinkProxy() {
    // Stopped here and not left to the base destructor: by then blackHoled_ is gone and serving()
    // no longer reaches this class.
    stop();
}

void LinkProxy::cut() {
    onThread([this] { closeEveryConnection(); });
}

void LinkProxy::blackHole() {
    onThread([this] { blackHoled_ = true; });
}

void LinkProxy::mend() {
    onThread([this] {
        closeEveryConnection();
        blackHoled_ = false;
    });
}

}  // namespace varnel::campaign
