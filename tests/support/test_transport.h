// What the test transports (the fake, the stress and the fuzz transport)
// share: the counts they keep of the calls they are handed. What each one
// exports is the list in its CMakeLists.txt (vexa_transport_library).
#pragma once

#include <stdint.h>

namespace vexa::test {

struct TransportCounts {
  int32_t writes = 0;     // hidWriteData calls
  int32_t reads = 0;      // hidReadData calls
  int32_t malformed = 0;  // frames that are not whole (frameFault), or reads not as asked
  int32_t overlaps = 0;   // writes that arrived while another exchange was under way
};

}  // namespace vexa::test
