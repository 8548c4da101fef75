// A transport for vexa doctor's tests that takes no frame: hidWriteData
// writes nothing and returns 0, as with a reader that is not there. Built
// with SILENT_TRANSPORT_WITHOUT_READ it also lacks hidReadData.
#include <stdint.h>

#include "vexa.h"

extern "C" int32_t VEXA_CALL hidWriteData(int32_t, int32_t, uint8_t*) { return 0; }

#ifndef SILENT_TRANSPORT_WITHOUT_READ
extern "C" int32_t VEXA_CALL hidReadData(int32_t, int32_t, uint8_t*) { return 0; }
#endif
