/*
 * Loads the transport by its bare name and never closes the handle.
 */
#include <dlfcn.h>

#include "pin.h"

namespace vexa::bench {

bool PinTransport() { return dlopen("libtevra.so", RTLD_NOW | RTLD_LOCAL) != nullptr; }

}  // namespace vexa::bench
