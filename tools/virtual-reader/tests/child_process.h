// What the end-to-end test needs of the operating system: running itself
// again as a child process, its environment, and the virtual reader the
// vexa library loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexa.h"

namespace vexa::virtual_reader::testing {

using WriteCall = std::int32_t(VEXA_CALL*)(std::int32_t, std::int32_t, const unsigned char*);
using ReadCall = std::int32_t(VEXA_CALL*)(std::int32_t, std::int32_t, unsigned char*);

struct TransportCalls {
  WriteCall write = nullptr;
  ReadCall read = nullptr;
};

// An empty value removes the variable.
void setEnvironment(const std::string& name, const std::string& value);
// Runs this program again with `arguments` and waits; its exit code.
int runSelf(const std::vector<std::string>& arguments);
// Starts this program again with `arguments` without waiting for it.
std::intptr_t startSelf(const std::vector<std::string>& arguments);
// Waits for a started child: its exit code, or -1 if it did not exit.
int waitChild(std::intptr_t child);
// Ends a started child at once, giving it no chance to clean up (SIGKILL,
// TerminateProcess).
void killChild(std::intptr_t child);
// Loads the virtual reader that sits beside the program and the library,
// by its full path (so that the library's own load by name finds it even
// where a sanitizer stands between the library and the loader).
TransportCalls openTransport();
// Releases what openTransport loaded.
void closeTransport();
// Whether the virtual reader is loaded, without loading it.
bool transportLoaded();

}  // namespace vexa::virtual_reader::testing
