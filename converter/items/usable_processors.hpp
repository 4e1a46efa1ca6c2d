// How many processors this process may run on.
#pragma once

namespace varnel::convert {

/// The processors the system lets this process run on: its affinity, which a container, a
/// cpuset or a start command may narrow below the machine's count. At least 1.
unsigned usableProcessors();

}  // namespace varnel::convert
