// The system's code page where the platform names no single-byte one of its own: Windows-1252,
// the code page of Western European and American systems.
#include "char_conversions.hpp"

namespace glyphwright {

const CodePage& systemCodePage() {
    return windows1252();
}

}  // namespace glyphwright
