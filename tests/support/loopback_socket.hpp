// Socket helpers of the test proxies: loopback addresses only, whole writes.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace varnel::testing {

/// The IPv4 address `host`:`port`; throws std::invalid_argument unless it is a loopback address.
sockaddr_in loopbackAddress(const std::string& host, int port);

/// A listening socket on a free loopback port, which goes to `port`; throws std::system_error.
int listenOnLoopback(int& port);

/// Sends all `size` bytes of `data` to `fd`; false when the connection failed.
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace varnel::testing
