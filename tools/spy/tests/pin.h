// Keeping the transport loaded for the life of the process, as docs/using.md
// asks of applications: one load by the bare name the vexa library asks for,
// never released, so that the library's load and release on every call only
// count references.
#pragma once

namespace vexa::bench {

// Whether the transport could be loaded.
bool PinTransport();

}  // namespace vexa::bench
