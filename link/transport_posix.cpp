#include <dlfcn.h>

#include "transport.h"

namespace vexa::link {

namespace {
// Asked for by its bare name, as on Windows: a transport the application has
// already loaded is the one used; otherwise the loader searches
// LD_LIBRARY_PATH, then this library's RUNPATH ($ORIGIN, the directory it
// lies in), then the system's library directories.
//
// Aligned to 64 bytes: each dlopen compares the name with every loaded
// object's names, and glibc's strcmp takes a slower path for a string that
// lies within 64 bytes of the end of a page; where the linker happened to
// put the name made calls differ by some 10 % against a transport that
// answers at once.
alignas(64) constexpr char kTransportFile[] = "libtevra.so";
}  // namespace

bool openTransport(Transport& transport) {
  void* module = dlopen(kTransportFile, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  auto write = reinterpret_cast<TransportWrite>(dlsym(module, "hidWriteData"));
  auto read = reinterpret_cast<TransportRead>(dlsym(module, "hidReadData"));
  if (write == nullptr || read == nullptr) {
    dlclose(module);
    return false;
  }
  transport = Transport{module, write, read};
  return true;
}

void closeTransport(Transport& transport) {
  dlclose(transport.module);
  transport = Transport{};
}

}  // namespace vexa::link
