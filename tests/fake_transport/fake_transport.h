// Control interface of the scripted fake transport that the tests put where
// the reader's transport library belongs.
#pragma once

#include <stdint.h>

#include "test_transport.h"

#define FAKE_TRANSPORT_MAX_FRAME 512

struct FakeTransportScript {
  int32_t writeShortBy;  // hidWriteData returns the length minus this
  int32_t replyLength;   // bytes hidReadData writes
  uint8_t reply[256];
  int32_t echo;  // nonzero: answer every frame with status 0 and the frame's
                 // bytes from CMD on as data
};

// What the fake saw since it was last armed. "overlaps" counts only in echo
// mode, where the concurrency test makes calls from several threads.
struct FakeTransportLog {
  vexa::test::TransportCounts counts;
  int32_t writeChannel;
  int32_t writeLength;
  int32_t frameLength; /* bytes kept of the last frame */
  uint8_t frame[FAKE_TRANSPORT_MAX_FRAME];
  int32_t readChannel;
  int32_t readSize;
};

using FakeTransportArmFn = void (*)(const FakeTransportScript*);
using FakeTransportReadLogFn = void (*)(FakeTransportLog*);
