/*
 * Builds the pieces each family file uses to add commands: groups that need one child, commands
 * whose CLI11 callback records their path and action in the CommandTree, and options whose
 * validators run the tool's own parsers so users see the tool's messages. Number validators
 * rewrite the option text to decimal before CLI11 converts it, which lets 0x hex reach an int
 * field. Hex validators only check the text, leaving it for parseHex in the action. Message names
 * come from the option name through spokenName. After parsing, chosen() holds the action of the
 * command whose callback ran.
 */
#include "command_tree.h"

#include <cmath>
#include <cstdlib>

namespace vexa::cli {
namespace {

// For example, range(0, 255) gives "0..255", used as the type name in help.
std::string range(long long lowest, long long highest) {
  return std::to_string(lowest) + ".." + std::to_string(highest);
}

// Checks a number as parseNumber does and hands CLI11 its decimal form.
CLI::Validator numberIn(long long lowest, long long highest, const std::string& what) {
  // Used as a transform, so on success the text is replaced, for example "0x10" becomes "16". An
  // empty return means the value passed; the empty description adds nothing to the help.
  return CLI::Validator(
      [lowest, highest, what](std::string& text) -> std::string {
        try {
          text = std::to_string(parseNumber(text, lowest, highest, what));
        } catch (const UsageError& e) {
          return e.what();
        }
        return {};
      },
      "");
}

// "BLOCK" -> "block", "-n,--count" -> "count": the name in messages.
std::string spokenName(const std::string& name) {
  // Keeps what follows the last ',' or '-': "-n,--count" gives "count", and "BLOCK", which has
  // neither, is lowercased whole to "block".
  std::string word =
      name.substr(name.find_last_of(",-") == std::string::npos ? 0 : name.find_last_of(",-") + 1);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

Output message(std::string text, json fields) {
  json data = {{"message", text}};
  // update() lets a "message" key in `fields` override the text.
  data.update(fields);
  // Shared so that every copy of the std::function prints the same string without copying it.
  auto line = std::make_shared<std::string>(std::move(text));
  return {std::move(data), [line](std::ostream& out) { out << *line << '\n'; }, std::nullopt};
}

std::string pathOf(const CLI::App* command) {
  std::string path;
  // Stops before the root, which has no parent, so the root's path is empty and names join from
  // outermost to innermost.
  for (const CLI::App* at = command; at && at->get_parent(); at = at->get_parent())
    path = at->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

CLI::App* CommandTree::group(CLI::App* parent, const std::string& name, const std::string& help) {
  CLI::App* g = parent->add_subcommand(name, help);
  g->group(kCommandsGroup);
  // With exactly one command required, a group given alone is a RequiredError, which parseMessage
  // turns into a list of the group's commands.
  g->require_subcommand(1);
  g->fallthrough();
  return g;
}

CLI::App* CommandTree::command(CLI::App* parent, const std::string& name, const std::string& help,
                               Action action) {
  CLI::App* c = parent->add_subcommand(name, help);
  c->group(kCommandsGroup);
  c->fallthrough();
  // The callback runs only for the command that was parsed; it stores that command's path and a
  // copy of its action.
  c->callback([this, c, action = std::move(action)] {
    chosenName_ = pathOf(c);
    chosen_ = action;
  });
  return c;
}

CLI::Option* addNumber(CLI::App* app, const std::string& name, int& into, long long lowest,
                       long long highest, const std::string& help) {
  return app->add_option(name, into, help)
      ->type_name(range(lowest, highest))
      ->transform(numberIn(lowest, highest, spokenName(name)));
}

CLI::Option* addNumber(CLI::App* app, const std::string& name, std::int32_t& into, long long lowest,
                       long long highest, const std::string& help, const std::string& typeName) {
  return app->add_option(name, into, help)
      ->type_name(typeName)
      ->transform(numberIn(lowest, highest, spokenName(name)));
}

// Checks hex text as parseHex does.
CLI::Validator hexBytes(std::size_t size, const std::string& what) {
  // A size of 0 accepts any length through parseHex; a nonzero size demands exactly that many
  // bytes. As a check, it leaves the text unchanged.
  return CLI::Validator(
      [size, what](std::string& text) -> std::string {
        try {
          if (size) {
            parseHexExact(text, size, what);
          } else {
            parseHex(text, what);
          }
        } catch (const UsageError& e) {
          return e.what();
        }
        return {};
      },
      "");
}

CLI::Option* addHex(CLI::App* app, const std::string& name, std::string& into,
                    const std::string& help, std::size_t size, const std::string& what) {
  return app->add_option(name, into, help)
      ->type_name(size ? "HEX" + std::to_string(size) : "HEX")
      ->check(hexBytes(size, what.empty() ? spokenName(name) : what));
}

CLI::Option* addHex(CLI::App* app, const std::string& name, std::vector<std::string>& into,
                    const std::string& help) {
  return app->add_option(name, into, help)->type_name("HEX")->check(hexBytes(0, spokenName(name)));
}

CLI::Option* addTimeout(CLI::App* app, double& into, const std::string& help) {
  constexpr double kMostTimeoutSeconds = 7 * 24 * 3600.0;  // a week
  return app->add_option("--timeout", into, help)
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // strtod must use up the whole text: "1.5" passes, while "5s", the empty text,
            // infinities, NaN, zero, negatives and anything above a week fail.
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > kMostTimeoutSeconds) {
              return "timeout '" + text + "' is not a number of seconds above 0 and at most " +
                     std::to_string(static_cast<long>(kMostTimeoutSeconds));
            }
            return {};
          },
          ""));
}

CLI::Option* addConfirmation(CLI::App* app, bool& into, const std::string& what) {
  return app->add_flag("-y,--yes", into, "yes, " + what);
}

void requireConfirmation(bool confirmed, const std::string& what) {
  // Called by the action, so the --yes check happens only after parsing has succeeded.
  if (!confirmed) throw UsageError(what + " cannot be undone: add --yes to go ahead");
}

}  // namespace vexa::cli
