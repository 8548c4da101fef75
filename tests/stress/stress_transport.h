// Control interface of the stress transport.
#pragma once

#include <stdint.h>

#include "test_transport.h"

// Its counts: "malformed" counts frames that are not whole and reads not of
// 248 bytes.
using StressTransportResetFn = void (*)();
using StressTransportCountsFn = void (*)(vexa::test::TransportCounts*);
// Copies the calling thread's last frame (up to 256 bytes), returns its
// length (-1: none since the last look) and forgets it.
using StressTransportLastFrameFn = int32_t (*)(uint8_t*);
