// The library and a transport, loaded from the directory of the program
// that uses them; shared by the stress test and the benchmark. The transport
// is loaded first and stays loaded: the library's request for it by name
// finds it among the loaded objects, and its counts outlive the library's
// release of it after every exchange.
#pragma once

#include <string>

#include "module.h"

namespace vexa::test {

struct LibraryLoader {
  void* library = nullptr;
  void* transport = nullptr;
  bool complete = true;  // every symbol asked for so far was found

  bool open() {
    const std::string dir = executableDirectory();
    transport = openModule(joinPath(dir, kTransportFile));
    library = openModule(joinPath(dir, kLibraryFile));
    return transport != nullptr && library != nullptr;
  }

  template <typename Function>
  void get(void* module, Function& function, const char* name) {
    function = reinterpret_cast<Function>(moduleSymbol(module, name));
    complete = complete && function != nullptr;
  }
};

}  // namespace vexa::test
