// The transport library's calls: the two the vexa library makes, and the
// status line by which a tool tells the virtual reader and its field's
// state.
#include <algorithm>
#include <cstdint>
#include <string>

#include "transport/platform.h"
#include "transport/transport_session.h"
#include "vexa.h"

namespace {

vexa::virtual_reader::TransportSession& session() {
  static const bool pinned = (vexa::virtual_reader::pinThisModule(), true);
  (void)pinned;
  return vexa::virtual_reader::processSession();
}

}  // namespace

extern "C" {

std::int32_t VEXA_CALL hidWriteData(std::int32_t /*device*/, std::int32_t length,
                                    const unsigned char* frame) {
  try {
    return session().write(frame, length);
  } catch (...) {
    return 0;  // never let anything escape into the application
  }
}

std::int32_t VEXA_CALL hidReadData(std::int32_t /*device*/, std::int32_t size,
                                   unsigned char* reply) {
  try {
    return session().read(reply, size);
  } catch (...) {
    return 0;
  }
}

// The reader's state in one line of text (docs/virtual-reader.md), loading
// the field as the first exchange would: copies at most size - 1 bytes and
// a terminating zero into `text`, and returns the length of the whole line.
std::int32_t VEXA_CALL vexaSimStatus(char* text, std::int32_t size) {
  try {
    const std::string status = session().status();
    if (text != nullptr && size > 0) {
      const std::size_t n = std::min(status.size(), static_cast<std::size_t>(size - 1));
      std::copy_n(status.data(), n, text);
      text[n] = '\0';
    }
    return static_cast<std::int32_t>(status.size());
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
