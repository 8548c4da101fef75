// The kit with which each family file (commands/*.cpp) adds its commands
// to the tree: groups, commands with their action, typed options with the
// tool's own checks, and the output a command hands back.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "invocation.h"

namespace vexa::cli {

// What a command found: its document for --json and its text for people.
struct Output {
  json data;
  std::function<void(std::ostream&)> text;
  // Set when the command went on past a failure (scan): not ok, exit 1.
  std::optional<std::string> failure;
};

// An output from a typed result, its JSON form and its renderer.
template <typename T>
Output output(T value, json (*toJson)(const T&), void (*render)(const T&, std::ostream&)) {
  auto kept = std::make_shared<T>(std::move(value));
  return {toJson(*kept), [kept, render](std::ostream& out) { render(*kept, out); }, std::nullopt};
}
// A one-line result: {"message": text} and `fields`.
Output message(std::string text, json fields = json::object());

using Action = std::function<Output(Invocation&)>;

// The heading under which the help lists commands.
inline constexpr const char* kCommandsGroup = "Commands";

class CommandTree {
 public:
  explicit CommandTree(CLI::App& root) : root_(root) {}

  CLI::App& root() { return root_; }
  // A group of commands: it needs one of them.
  CLI::App* group(CLI::App* parent, const std::string& name, const std::string& help);
  // A command and its action.
  CLI::App* command(CLI::App* parent, const std::string& name, const std::string& help,
                    Action action);
  // Storage for a family's option values, alive as long as the tree.
  template <typename T>
  T& values() {
    auto kept = std::make_shared<T>();
    T& ref = *kept;
    kept_.push_back(std::move(kept));
    return ref;
  }

  // After parsing: the command chosen ("mf read") and its action.
  const std::string& chosenName() const { return chosenName_; }
  const Action& chosen() const { return chosen_; }

 private:
  CLI::App& root_;
  std::vector<std::shared_ptr<void>> kept_;
  std::string chosenName_;
  Action chosen_;
};

// "mf read" for a command of the tree.
std::string pathOf(const CLI::App* command);

// ---- typed options with the tool's messages ----
// A whole number, decimal or 0x hex, lowest to highest; shown as "0..255".
CLI::Option* addNumber(CLI::App* app, const std::string& name, int& into, long long lowest,
                       long long highest, const std::string& help);
CLI::Option* addNumber(CLI::App* app, const std::string& name, std::int32_t& into, long long lowest,
                       long long highest, const std::string& help, const std::string& typeName);
// Hex bytes (see parseHex), `size` of them when size is nonzero; the text is
// checked when parsed and read with parseHex by the action.
// `what` names it in messages (default: from `name`).
CLI::Option* addHex(CLI::App* app, const std::string& name, std::string& into,
                    const std::string& help, std::size_t size = 0, const std::string& what = {});
CLI::Option* addHex(CLI::App* app, const std::string& name, std::vector<std::string>& into,
                    const std::string& help);
// A --timeout in seconds: a finite number above 0 and at most a week (a
// deadline past the clock's range is undefined).
CLI::Option* addTimeout(CLI::App* app, double& into, const std::string& help);
// The --yes of commands that change what cannot be changed back.
CLI::Option* addConfirmation(CLI::App* app, bool& into, const std::string& what);
// Throws UsageError unless `confirmed`: "<what> cannot be undone: add --yes".
void requireConfirmation(bool confirmed, const std::string& what);

}  // namespace vexa::cli
