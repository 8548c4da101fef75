// The reader lock of the library built for comparison: none. With it the
// library serialises its own threads (the command lock) and nothing else,
// so the shared-device test can show what the reader lock prevents.
#include "lock.h"

namespace vexa::link {

void acquireReaderLock() {}
void releaseReaderLock() {}
void closeReaderLock() {}

}  // namespace vexa::link
