/*
 * Loads the transport by its bare name with LoadLibraryA and never frees it.
 */
#include <windows.h>

#include "pin.h"

namespace vexa::bench {

bool PinTransport() { return LoadLibraryA("Tevra.dll") != nullptr; }

}  // namespace vexa::bench
