// A transport that fails inside the bridge's host, built for both
// bitnesses. VEXA_TEST_FAULT chooses how:
//   hang    hidWriteData never returns (a reader driver that hangs)
//   exit    hidWriteData ends the host process in the midst of the call
//   refuse  hidWriteData takes no frame (returns 0), and hidReadData would
//           deliver a stale reply of status 0: a read made after the
//           refused write would make the call succeed
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "test_frame.h"
#include "vexa.h"

namespace {

constexpr const char* kFaultVariable = "VEXA_TEST_FAULT";
constexpr UINT kExitCode = 9;
constexpr DWORD kValueSize = 16;
constexpr std::uint8_t kStatusDone = 0x00;
constexpr std::uint8_t kStaleData[] = {1, 2, 3, 4, 5, 6, 7, 8};

bool faultIs(const char* wanted) {
  char value[kValueSize] = {};
  const DWORD n = GetEnvironmentVariableA(kFaultVariable, value, kValueSize);
  return n > 0 && n < kValueSize && std::strcmp(value, wanted) == 0;
}

}  // namespace

extern "C" std::int32_t VEXA_CALL hidWriteData(std::int32_t, std::int32_t, unsigned char*) {
  if (faultIs("hang")) Sleep(INFINITE);
  if (faultIs("exit")) ExitProcess(kExitCode);
  return 0;
}

extern "C" std::int32_t VEXA_CALL hidReadData(std::int32_t, std::int32_t size,
                                              unsigned char* reply) {
  using namespace vexa::test;
  if (!faultIs("refuse") || reply == nullptr ||
      size < kFrameOverhead + 1 + static_cast<std::int32_t>(sizeof kStaleData)) {
    return 0;
  }
  return putFrame(reply, kReaderAddress, 1 + sizeof kStaleData, kStatusDone, kStaleData,
                  sizeof kStaleData);
}
