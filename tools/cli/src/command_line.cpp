// The command line (command_line.h): the program's options, the words moved
// to where CLI11 takes them, CLI11's messages in the tool's words, and the
// transport the options choose.
#include "command_line.h"

#include <cstdlib>
#include <filesystem>

#include "commands/commands.h"
#include "errors.h"
#include "file_io.h"
#include "help.h"
#include "system.h"
#include "tree_view.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

// What the virtual reader reads (docs/virtual-reader.md).
constexpr const char* kFieldVariable = "VEXA_SIM_FIELD";
// Set as the value of this variable only when --persist is given; loadChosenTransport sets it
// together with the field file's variable, before the transport is loaded.
constexpr const char* kPersistVariable = "VEXA_SIM_PERSIST";
constexpr const char* kPersistOn = "1";

// Depth first, so every command at any depth shares the root's one formatter object; the Tree
// constructor calls it once, after all families are added, so a command added later would keep
// CLI11's default.
void propagateFormatter(CLI::App* sub, const std::shared_ptr<CLI::FormatterBase>& formatter) {
  sub->formatter(formatter);
  for (CLI::App* s : sub->get_subcommands({})) propagateFormatter(s, formatter);
}

// The words an option given as args[i] takes: itself, and its value unless
// it is written "--name=value" or the value is optional and not there.
std::size_t wordsOf(const CLI::App& root, const CLI::Option* o,
                    const std::vector<std::string>& args, std::size_t i) {
  // Counts 1 for a flag or the "--name=value" form, otherwise 2, except that an optional value is
  // taken as absent when the next word starts with '-', is a name in subcommandNames(root), or is
  // not there at all. For example, "--sim" followed by a command name counts 1, while "--sim
  // f.json" counts 2.
  if (!takesValue(o) || args[i].find('=') != std::string::npos) return 1;
  const bool optional = o->get_expected_min() == 0;
  const auto names = subcommandNames(root);
  const bool next = i + 1 < args.size() && !args[i + 1].starts_with("-") &&
                    std::find(names.begin(), names.end(), args[i + 1]) == names.end();
  return optional && !next ? 1 : 2;
}

// The root has an empty path, so it is named by kProgram alone; any other command is named by
// kProgram followed by its path.
std::string titleOf(const CLI::App* command) {
  const std::string path = pathOf(command);
  return path.empty() ? kProgram : std::string(kProgram) + " " + path;
}

// The field file --persist writes to: --sim's, or the one the environment names.
std::string persistedField(const Globals& g) {
  // --sim's own FIELD wins over the environment; the result is empty when neither gives one.
  if (!g.simField.empty()) return g.simField;
  const char* named = std::getenv(kFieldVariable);
  return named ? named : "";
}

}  // namespace

Tree::Tree() : app("the contactless reader, through the vexa library", kProgram) {
  app.formatter(helpFormatter());
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
  app.get_formatter()->label("Positionals", "Arguments");
  // At most one command, and none is allowed, so the program can run with only its own options.
  app.require_subcommand(0, 1);
  // Options are spelled -x and --name on every system: with CLI11's
  // Windows default, a path such as /tmp/card.json would read as an option.
  // Commands made after this inherit it.
  app.allow_windows_style_options(false);
  app.add_flag("--json", globals.json, "print the result as one JSON document, for scripts")
      ->group(kGlobalOptions);
  app.add_flag("-v,--verbose", globals.verbose, "list every library call with its result")
      ->group(kGlobalOptions);
  CLI::Option* transport =
      app.add_option("--transport", globals.transport,
                     "load this transport library (a Tevra.dll, libtevra.so) and use it")
          ->type_name("PATH")
          ->group(kGlobalOptions);
  // Kept in Tree::sim; the value is optional, and CLI11 rejects --sim together with --transport.
  sim = app.add_option("--sim", globals.simField,
                       "use the packaged virtual reader, with the field file FIELD if given; "
                       "its changes last for this run unless --persist")
            ->expected(0, 1)
            ->type_name("[FIELD]")
            ->excludes(transport)
            ->group(kGlobalOptions);
  app.add_flag("--persist", globals.persist,
               "with --sim FIELD: keep the virtual reader's changes in FIELD, for the next run")
      ->group(kGlobalOptions);
  app.add_option("-c", globals.commands, "run these commands, separated by ';', in one process")
      ->type_name("COMMANDS")
      ->group(kProgramOptions);
  app.add_flag("--keep-going", globals.keepGoing, "with run or -c: go on after a command fails")
      ->group(kProgramOptions);
  app.set_version_flag("--version", VEXA_VERSION_STRING, "the tool's version")
      ->group(kProgramOptions);
  app.set_help_flag("-h,--help", "this help");
  // Each family function adds its commands through `commands`, which records the chosen action
  // when a command's callback runs.
  for (auto add : kFamilies) add(commands);
  CLI::App* help = app.add_subcommand("help", "help on a command: vexa help mf read");
  help->group(kCommandsGroup);
  help->add_option("COMMAND", helpWords, "the command")->expected(0, -1);
  CLI::App* runCmd = app.add_subcommand(
      "run", "run the commands of FILE, one a line ('#' starts a comment), in one process");
  runCmd->group(kCommandsGroup);
  runCmd->add_option("FILE", globals.runFile, "the file; - for standard input")->required();
  // Fallthrough passes options that run does not know to the root, so program options still parse
  // after "run FILE".
  runCmd->fallthrough();
  // run has no Action, so this flag is how a caller can tell that run was chosen.
  runCmd->callback([this] { globals.runChosen = true; });
  // This runs last, after every command exists, so each command (built-in or family) gets the
  // root's formatter.
  for (CLI::App* sub : app.get_subcommands({})) propagateFormatter(sub, app.get_formatter());
}

// Scans only the leading option words. A root option is skipped together with its value. An option
// that a command owns is cut out with one value word, unless it is written with '=', and then
// appended at the end in the order it was found. For example, if -k is a command option taking a
// value, ["-k","KEY","mf","read","4"] becomes ["mf","read","4","-k","KEY"]. The scan stops at the
// first plain word, at "-", or at an option nobody owns, which leaves that word for CLI11 to
// report.
std::vector<std::string> withOptionsAfterCommand(const CLI::App& root,
                                                 std::vector<std::string> args) {
  std::vector<std::string> moved;
  std::size_t i = 0;
  // "-" is a file name meaning standard input, not an option, so it ends the scan.
  while (i < args.size() && args[i].starts_with("-") && args[i] != "-") {
    const std::string name = args[i].substr(0, args[i].find('='));
    if (const CLI::Option* o = root.get_option_no_throw(name)) {
      i += wordsOf(root, o, args, i);
      continue;
    }
    const auto owners = ownersOf(root, name);
    if (owners.empty()) break;
    // The value count comes from the first owner's option; erasing at i shifts the next word into
    // i, and the bound on i lets a value-taking option at the very end move alone.
    const CLI::Option* o = owners.front()->get_option_no_throw(name);
    const std::size_t n = (takesValue(o) && args[i].find('=') == std::string::npos) ? 2 : 1;
    for (std::size_t k = 0; k < n && i < args.size(); ++k) {
      moved.push_back(args[i]);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  args.insert(args.end(), moved.begin(), moved.end());
  return args;
}

// get_subcommands() with no filter gives only the commands that were parsed, so this follows the
// first parsed command at each level down to the last.
const CLI::App* deepest(const CLI::App& app) {
  const CLI::App* at = &app;
  while (true) {
    const auto parsed = at->get_subcommands();
    if (parsed.empty()) return at;
    at = parsed.front();
  }
}

// Tries the cases in order: first a leftover plain word where `at` has commands (an unknown
// command, with a close guess); then the first leftover option (either owned by another command,
// or unknown with a guess); then a missing command of a group; otherwise CLI11's own text. Each
// message ends with the help hint, for example " (see vexa help mf read)", or " (see vexa help)"
// at the root.
std::string parseMessage(const CLI::App& root, const CLI::App* at, const CLI::ParseError& e) {
  const std::string see = " (see vexa help" + (pathOf(at).empty() ? "" : " " + pathOf(at)) + ")";
  const auto left = root.remaining(true);
  if (!left.empty() && !left.front().starts_with("-") && !at->get_subcommands({}).empty()) {
    const auto names = subcommandNames(*at);
    const auto guess = closest(left.front(), names);
    return "'" + left.front() + "' is not a command" +
           (guess ? "; did you mean '" + *guess + "'?" : "") + see;
  }
  for (const std::string& word : left) {
    if (!word.starts_with("-") || word == "-") continue;
    const std::string name = word.substr(0, word.find('='));
    const auto owners = ownersOf(root, name);
    if (!owners.empty()) {
      return name + " is an option of '" + titleOf(owners.front()) + "', not of '" + titleOf(at) +
             "'" + see;
    }
    std::vector<std::string> names;
    for (const CLI::Option* o : optionsAt(*at))
      for (const std::string& n : optionNames(o)) names.push_back(n);
    // Guesses are offered only for long names; short names get no suggestion.
    const auto guess = name.starts_with("--") ? closest(name, names) : std::nullopt;
    return name + " is not an option of '" + titleOf(at) + "'" +
           (guess ? "; did you mean " + *guess + "?" : "") + see;
  }
  // Matches a group such as "vexa mf" given alone: it has commands, but none was parsed.
  if (dynamic_cast<const CLI::RequiredError*>(&e) && !at->get_subcommands({}).empty() &&
      at->get_subcommands().empty()) {
    std::string names;
    for (const std::string& n : subcommandNames(*at)) names += (names.empty() ? "" : ", ") + n;
    return "a command is needed: " + names + see;
  }
  std::string what = e.what();
  // A validator's message already names what it checked: "BLOCK: block 300 ..." -> "block 300 ..."
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    const auto colon = what.find(": ");
    if (colon != std::string::npos && what.find(" not in {") == std::string::npos)
      what = what.substr(colon + 2);
  }
  return what + see;
}

// --persist needs --sim and a field file, taken from --sim FIELD or from the environment variable;
// without --persist there is nothing to check.
std::optional<std::string> problemWithPersist(const Globals& g) {
  if (!g.persist) return std::nullopt;
  if (!g.sim || persistedField(g).empty())
    return "--persist keeps the virtual reader's changes in its field file: give --sim FIELD";
  return std::nullopt;
}

// The virtual reader replaces any --transport path. Its field file is checked, then the
// environment variables are set, all before the load, so the reader sees them when it starts.
std::optional<std::string> loadChosenTransport(const Globals& g) {
  std::string path = g.transport;
  if (g.sim) {
    path = sys::virtualReaderPath();
    if (path.empty()) return "--sim: no virtual reader found beside this program";
    if (!g.simField.empty()) {
      // A field file kept with --persist may be new: the reader starts it
      // with its built-in field.
      std::error_code ignored;
      // The error_code overload keeps exists() from throwing, so a failed status check counts as
      // "not there" and the file is then checked as a new output.
      const bool fresh = g.persist && !std::filesystem::exists(g.simField, ignored);
      if (fresh) {
        try {
          checkOutput(g.simField);
        } catch (const UsageError& e) {
          return "--sim: the field file " + std::string(e.what());
        }
      } else if (const std::string problem = problemWithFile(g.simField, &kFieldInput);
                 !problem.empty()) {
        return "--sim: the field file " + g.simField + ": " + problem;
      }
      sys::setEnvironment(kFieldVariable, g.simField);
    }
    if (g.persist) sys::setEnvironment(kPersistVariable, kPersistOn);
  }
  std::string problem = problemWithFile(path);
  // The load is attempted only when the file check passed; in both steps an empty string means no
  // problem.
  if (problem.empty()) problem = sys::keepTransportLoaded(path);
  if (!problem.empty()) return "cannot load the transport " + path + ": " + problem;
  return std::nullopt;
}

}  // namespace vexa::cli
