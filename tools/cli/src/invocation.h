// One command's run: the library calls it makes, each recorded with its
// result and the reader's detail byte, and its progress line on a terminal;
// and what lasts from one command to the next in the same process.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "errors.h"
#include "hex.h"
#include "library.h"
#include "results.h"
#include "vexa.h"

namespace vexa::cli {

using json = nlohmann::ordered_json;

inline constexpr int kReaderStatusFailed = 1;  // the status that carries a detail byte

// What fn returns for the reader's status 1: 1, or the result the catalogue
// gives it in place of every status but 0.
constexpr int resultOfStatusOne(Fn fn) { return facts(fn).resultOfStatusOne(); }

struct Call {
  Fn fn;
  int result;
  std::optional<std::uint8_t> detail;
};

// What the commands of one process share: the library, what its results
// mean, and the Type A card that an earlier command left selected.
struct ProcessState {
  explicit ProcessState(VexaLibrary& lib) : library(lib), meanings(lib) {}
  VexaLibrary& library;
  Meanings meanings;
  std::optional<Bytes> selectedTypeA;  // cascade level 1 serial
};

// Shows part of a command's result while it goes on (scan --loop): a JSON
// document, or text for people.
using Emit = std::function<void(const json& data, const std::function<void(std::ostream&)>& text)>;

class Invocation {
 public:
  // `progress` receives progress lines, rewritten in place; null for none.
  explicit Invocation(ProcessState& state, std::ostream* progress = nullptr)
      : state_(state), progress_(progress) {}

  VexaLibrary& library() { return state_.library; }
  ProcessState& state() { return state_; }
  Meanings& meanings() { return state_.meanings; }
  const std::vector<Call>& calls() const { return calls_; }

  // Calls function F with `args` and records its result and, when it is the
  // reader's status, the detail byte from index 0 of the parameter the
  // catalogue names (zero there means the call wrote none: the commands
  // hand in zeroed buffers).
  template <Fn F, typename... Args>
  int call(Args&&... args) {
    const int result = (library().*Method<F>::kPointer)(args...);
    std::optional<std::uint8_t> detail;
    constexpr int at = facts(F).detail;
    if constexpr (at >= 0) {
      if (result == resultOfStatusOne(F)) {
        const std::uint8_t first = *std::get<at>(std::forward_as_tuple(args...));
        if (first != 0) detail = first;
      }
    }
    record(F, result, detail);
    return result;
  }
  // As call, and throws CallFailed unless it is success.
  template <Fn F, typename... Args>
  void require(Args&&... args) {
    if (call<F>(std::forward<Args>(args)...) != 0) throwLast();
  }

  // Records a call whose result the command works out itself.
  int record(Fn fn, int result, std::optional<std::uint8_t> detail = std::nullopt);
  // The detail byte of the last call recorded.
  std::optional<std::uint8_t> lastDetail() const;
  // Whether the last call, a request to the field, failed because no card
  // answered: the virtual reader says so with its detail byte where the
  // call hands one back; any other status 1 is taken to mean it.
  bool lastFoundNoCard();
  // Whether the last call's detail byte is the virtual reader's "no card".
  bool lastSaysNoCard();
  // Throws CallFailed for the last call recorded.
  [[noreturn]] void throwLast(std::string context = {});

  // What a failure means, for messages.
  std::string explain(const CommandFailed& e);
  json resultJson(Fn fn, int result, std::optional<std::uint8_t> detail);
  json callsJson();

  void setEmit(Emit emit) { emit_ = std::move(emit); }
  void emit(const json& data, const std::function<void(std::ostream&)>& text) {
    if (emit_) emit_(data, text);
  }

  void progress(const std::string& line);
  void endProgress();

 private:
  ProcessState& state_;
  std::ostream* progress_;
  std::vector<Call> calls_;
  std::size_t progressWidth_ = 0;
  Emit emit_;
};

}  // namespace vexa::cli
