// What the tool asks of the operating system about modules: where the vexa
// library it runs on lies, which transport the library's bare-name load
// finds, and loading a transport so that the library's load finds it. One
// source file per platform: system_posix.cpp, system_windows.cpp; the file
// headers are read by binary_file.cpp.
#pragma once

#include <string>
#include <vector>

namespace vexa::cli::sys {

inline constexpr int kUnknownBits = 0;
inline constexpr int k32Bits = 32;
inline constexpr int k64Bits = 64;

// 32 or 64 from the ELF or PE header of the file at `path`; kUnknownBits
// when it is neither or cannot be read.
int bitsOfFile(const std::string& path);
// The bitness of this program.
constexpr int programBits() { return static_cast<int>(sizeof(void*) * 8); }

// The transport's file name: Tevra.dll, libtevra.so.
const char* transportFileName();
// Whether vexa's bridge (docs/bridge.md) can serve this program: 64-bit
// Windows.
bool hasBridge();

// The vexa library this program runs on: its file, its version (from the
// file: the version resource, or the name libvexa.so.X.Y.Z); empty path
// when the program does not run on one.
struct LibraryFile {
  std::string path;
  std::string version;
};
LibraryFile vexaLibrary();

// One place of the search, in order: what it is and whether the transport
// is there (and of which bitness).
struct Place {
  std::string what;  // "the program's directory", "LD_LIBRARY_PATH", ...
  std::string directory;
  bool present = false;
  int bits = kUnknownBits;
};

// What the library's own bare-name load of the transport finds.
struct TransportLookup {
  void* module = nullptr;  // loaded, and kept loaded
  std::string path;        // the file found (also when it could not be loaded)
  std::string how;         // where it was found: one of the places, or "already loaded"
  std::string problem;     // the loader's reason, when nothing could be loaded
  bool wrongBitness = false;
  std::vector<Place> places;  // the search, in order
};
TransportLookup findTransport();
void* findFunction(void* module, const char* name);

// Loads the transport at `path` and keeps it loaded for the life of the
// process, so that the library's bare-name load finds this module. Empty,
// or the loader's reason.
std::string keepTransportLoaded(const std::string& path);
// Keeps the transport that the library's lookup finds loaded (nothing when
// none is found); the module, or null.
void* pinTransport();
// The packaged virtual reader, relative to this program: beside it in the
// build tree, in the package's virtual-reader directory. Empty when none.
std::string virtualReaderPath();
// Sets a variable of this process's environment (seen by a transport
// loaded afterwards).
void setEnvironment(const char* name, const std::string& value);

}  // namespace vexa::cli::sys
