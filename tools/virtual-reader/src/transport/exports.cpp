// The transport library's calls: the two the vexa library makes, the
// status line by which a tool tells the virtual reader and its field's
// state, and the functions that put cards into a shared field, take them
// out and list them (for the vexa tool and the bindings, which all call
// these).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "transport/field_edits.h"
#include "transport/platform.h"
#include "transport/transport_session.h"
#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace {

vexa::virtual_reader::TransportSession& session() {
  static const bool pinned = (vexa::virtual_reader::pinThisModule(), true);
  (void)pinned;
  return vexa::virtual_reader::processSession();
}

// Copies at most size - 1 bytes of `line` and a terminating zero into
// `text`; the length of the whole line goes to `length` when given.
void give(const std::string& line, char* text, std::int32_t size, std::int32_t* length) {
  if (text != nullptr && size > 0) {
    const std::size_t n = std::min(line.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(line.data(), n, text);
    text[n] = '\0';
  }
  if (length != nullptr) *length = static_cast<std::int32_t>(line.size());
}

// The field named, or the one the environment names for the virtual reader.
std::string fieldNamed(const char* field) {
  if (field != nullptr && *field != '\0') return vexa::virtual_reader::pathFromUtf8(field);
  const char* variable = std::getenv(vexa::virtual_reader::TransportSettings::kFieldVariable);
  return variable != nullptr ? variable : "";
}

std::int32_t report(const vexa::virtual_reader::FieldEdit& edit, char* text, std::int32_t size,
                    std::int32_t* length) {
  give(edit.result == vexa::virtual_reader::sim_result::kDone
           ? vexa::virtual_reader::listingJson(edit.cards)
           : edit.problem,
       text, size, length);
  return edit.result;
}

// Anything thrown is the field function's failure, in one line.
template <typename F>
std::int32_t guarded(F&& f, char* text, std::int32_t size, std::int32_t* length) {
  try {
    return f();
  } catch (const std::exception& e) {
    give(std::string("the field could not be changed: ") + e.what(), text, size, length);
  } catch (...) {
    give("the field could not be changed", text, size, length);
  }
  return vexa::virtual_reader::sim_result::kNotDone;
}

}  // namespace

extern "C" {

std::int32_t VEXA_CALL hidWriteData(std::int32_t /*device*/, std::int32_t length,
                                    const unsigned char* frame) {
  try {
    return session().write(frame, length);
  } catch (...) {
    return 0;  // never let anything escape into the application
  }
}

std::int32_t VEXA_CALL hidReadData(std::int32_t /*device*/, std::int32_t size,
                                   unsigned char* reply) {
  try {
    return session().read(reply, size);
  } catch (...) {
    return 0;
  }
}

// The reader's state in one line of text (docs/virtual-reader.md), loading
// the field as the first exchange would: copies at most size - 1 bytes and
// a terminating zero into `text`, and returns the length of the whole line.
std::int32_t VEXA_CALL vexaSimStatus(char* text, std::int32_t size) {
  try {
    const std::string status = session().status();
    give(status, text, size, nullptr);
    return static_cast<std::int32_t>(status.size());
  } catch (...) {
    return 0;
  }
}

// The field functions (docs/virtual-reader.md): `field` is a UTF-8 path, or
// null or empty for the one VEXA_SIM_FIELD names (in the system's own
// encoding, as the reader reads it). Each returns a sim_result
// code and gives in `text` the cards concerned as JSON on success, else one
// line naming the file and the reason (at most size - 1 bytes and a zero;
// the whole length in `length`, which may be null).
std::int32_t VEXA_CALL vexaSimPut(const char* field, const char* source, char* text,
                                  std::int32_t size, std::int32_t* length) {
  return guarded(
      [&] {
        return report(
            vexa::virtual_reader::putCards(
                fieldNamed(field), source ? vexa::virtual_reader::pathFromUtf8(source) : ""),
            text, size, length);
      },
      text, size, length);
}

// `uid` null: every card.
std::int32_t VEXA_CALL vexaSimTake(const char* field, const char* uid, char* text,
                                   std::int32_t size, std::int32_t* length) {
  return guarded(
      [&] {
        const auto wanted = uid ? std::optional<std::string>(uid) : std::nullopt;
        return report(vexa::virtual_reader::takeCards(fieldNamed(field), wanted), text, size,
                      length);
      },
      text, size, length);
}

std::int32_t VEXA_CALL vexaSimList(const char* field, char* text, std::int32_t size,
                                   std::int32_t* length) {
  return guarded(
      [&] {
        return report(vexa::virtual_reader::listCards(fieldNamed(field)), text, size, length);
      },
      text, size, length);
}

}  // extern "C"
