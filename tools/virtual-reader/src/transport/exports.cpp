// The transport library's two calls, as the vexa library makes them.
#include <cstdint>

#include "transport/platform.h"
#include "transport/transport_session.h"
#include "vexa.h"

extern "C" {

std::int32_t VEXA_CALL hidWriteData(std::int32_t /*device*/, std::int32_t length,
                                    const unsigned char* frame) {
  try {
    static const bool pinned = (vexa::virtual_reader::pinThisModule(), true);
    (void)pinned;
    return vexa::virtual_reader::processSession().write(frame, length);
  } catch (...) {
    return 0;  // never let anything escape into the application
  }
}

std::int32_t VEXA_CALL hidReadData(std::int32_t /*device*/, std::int32_t size,
                                   unsigned char* reply) {
  try {
    return vexa::virtual_reader::processSession().read(reply, size);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
