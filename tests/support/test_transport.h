// What the test transports (the fake, the stress, the fuzz and the benchmark
// transport) share: the export macro of the functions they add for their
// tests, and the counts they keep of the calls they are handed.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define TEST_TRANSPORT_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_TRANSPORT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace vexa::test {

struct TransportCounts {
  int32_t writes = 0;     // hidWriteData calls
  int32_t reads = 0;      // hidReadData calls
  int32_t malformed = 0;  // frames that are not whole (frameFault), or reads not as asked
  int32_t overlaps = 0;   // writes that arrived while another exchange was under way
};

}  // namespace vexa::test
