// The tool's only contact with the library: each function of VexaLibrary
// goes straight to the exported function of the same name, and the build
// fails if a catalogue row's parameters are not the header's declaration.
// Before its first call the tool loads the transport that the library's
// lookup finds and keeps it loaded, so that the library's load and release
// around every exchange only count references (docs/using.md, "Keep the
// transport loaded"). When that transport is the virtual reader and its
// field file does not load, no call is made: each is a usage error with
// the reader's reason.
#include <optional>
#include <string>
#include <type_traits>

#include "errors.h"
#include "library.h"
#include "system.h"
#include "transport_status.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

class LinkedLibrary final : public VexaLibrary {
 public:
#define VEXA_CLI_FORWARD(name, declarations, names, types)                       \
  static_assert(std::is_same_v<decltype(&::name), int(VEXA_CALL*) declarations>, \
                #name ": the catalogue's parameters differ from vexa.h");        \
  int name declarations override {                                               \
    pinOnce();                                                                   \
    return ::name names;                                                         \
  }
  VEXA_CATALOGUE_SIGNATURES(VEXA_CLI_FORWARD)
#undef VEXA_CLI_FORWARD

 private:
  void pinOnce() {
    if (!pinned_) {
      pinned_ = true;
      problem_ = virtualReaderProblem(sys::pinTransport());
    }
    if (problem_) throw UsageError(*problem_);
  }
  bool pinned_ = false;
  std::optional<std::string> problem_;
};

}  // namespace

VexaLibrary& linkedLibrary() {
  static LinkedLibrary library;
  return library;
}

}  // namespace vexa::cli
