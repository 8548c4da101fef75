// The DLL's entry point. The library links no C run-time, so this is what the
// loader calls directly for every notification. Nothing is set up here: the
// frame buffers are zero at load, the command lock is statically
// initialised, the reader lock opens its objects at the first exchange and
// the transport is loaded per exchange. When the library is unloaded while
// the process goes on (FreeLibrary: no reserved pointer), the reader lock's
// objects are closed; when the process ends, Windows closes them.
#include <windows.h>

#include "lock.h"

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE /*module*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vexa::link::closeReaderLock();
  return TRUE;
}
