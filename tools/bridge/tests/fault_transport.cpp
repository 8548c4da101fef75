// A transport that fails inside the bridge's host, built for both
// bitnesses. VEXA_TEST_FAULT chooses how:
//   hang   hidWriteData never returns (a reader driver that hangs)
//   exit   hidWriteData ends the host process in the midst of the call
// Unset, it refuses every frame (returns 0).
#include <windows.h>

#include <cstring>

#include "transport.h"

namespace {

constexpr const char* kFaultVariable = "VEXA_TEST_FAULT";
constexpr UINT kExitCode = 9;
constexpr DWORD kValueSize = 16;

bool faultIs(const char* wanted) {
  char value[kValueSize] = {};
  const DWORD n = GetEnvironmentVariableA(kFaultVariable, value, kValueSize);
  return n > 0 && n < kValueSize && std::strcmp(value, wanted) == 0;
}

}  // namespace

extern "C" TEVRA_EXPORT std::int32_t VEXA_CALL hidWriteData(std::int32_t, std::int32_t,
                                                            unsigned char*) {
  if (faultIs("hang")) Sleep(INFINITE);
  if (faultIs("exit")) ExitProcess(kExitCode);
  return 0;
}

extern "C" TEVRA_EXPORT std::int32_t VEXA_CALL hidReadData(std::int32_t, std::int32_t,
                                                           unsigned char*) {
  return 0;
}
