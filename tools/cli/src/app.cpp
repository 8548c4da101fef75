#include "app.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "command.h"
#include "commands/commands.h"
#include "file_io.h"
#include "help.h"
#include "script.h"
#include "system.h"
#include "table.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

constexpr int kJsonIndent = 2;
constexpr int kSchemaVersion = 1;
constexpr const char* kProgram = "vexa";
// The virtual reader's field file (docs/virtual-reader.md).
constexpr const char* kFieldVariable = "VEXA_SIM_FIELD";

// The options of the program itself.
struct Globals {
  bool json = false;
  bool verbose = false;
  std::string commands;  // -c
  bool keepGoing = false;
  std::string runFile;
  bool runChosen = false;
  std::string transport;  // --transport PATH
  bool sim = false;       // --sim [FIELD]
  std::string simField;
};

// Loads the transport that --transport or --sim names and keeps it loaded,
// so that the library's bare-name load finds it in the process. The reason
// when it cannot be loaded, or when the file it or the field names is not a
// readable file.
std::optional<std::string> loadChosenTransport(const Globals& g) {
  std::string path = g.transport;
  if (g.sim) {
    path = sys::virtualReaderPath();
    if (path.empty()) return "--sim: no virtual reader found beside this program";
    if (!g.simField.empty()) {
      if (const std::string problem = problemWithFile(g.simField, &kFieldInput); !problem.empty())
        return "--sim: the field file " + g.simField + ": " + problem;
      sys::setEnvironment(kFieldVariable, g.simField);
    }
  }
  std::string problem = problemWithFile(path);
  if (problem.empty()) problem = sys::keepTransportLoaded(path);
  if (!problem.empty()) return "cannot load the transport " + path + ": " + problem;
  return std::nullopt;
}

// One command's outcome: its exit status and its JSON document.
struct Outcome {
  int status;
  json document;
};

json document(const std::string& command, bool ok) {
  return {{"schema_version", kSchemaVersion}, {"command", command}, {"ok", ok}};
}

// The tree of every command, with the program's options.
struct Tree {
  CLI::App app{"the contactless reader, through the vexa library", kProgram};
  CommandTree commands{app};
  Globals globals;

  Tree() {
    app.formatter(helpFormatter());
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
    app.get_formatter()->label("Positionals", "Arguments");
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
    sim = app.add_option("--sim", globals.simField,
                         "use the packaged virtual reader, with the field file FIELD if given")
              ->expected(0, 1)
              ->type_name("[FIELD]")
              ->excludes(transport)
              ->group(kGlobalOptions);
    app.add_option("-c", globals.commands, "run these commands, separated by ';', in one process")
        ->type_name("COMMANDS")
        ->group(kProgramOptions);
    app.add_flag("--keep-going", globals.keepGoing, "with run or -c: go on after a command fails")
        ->group(kProgramOptions);
    app.set_version_flag("--version", VEXA_VERSION_STRING, "the tool's version")
        ->group(kProgramOptions);
    app.set_help_flag("-h,--help", "this help");
    for (auto add : kFamilies) add(commands);
    CLI::App* help = app.add_subcommand("help", "help on a command: vexa help mf read");
    help->group(kCommandsGroup);
    help->add_option("COMMAND", helpWords, "the command")->expected(0, -1);
    CLI::App* runCmd = app.add_subcommand(
        "run", "run the commands of FILE, one a line ('#' starts a comment), in one process");
    runCmd->group(kCommandsGroup);
    runCmd->add_option("FILE", globals.runFile, "the file; - for standard input")->required();
    runCmd->fallthrough();
    runCmd->callback([this] { globals.runChosen = true; });
    for (CLI::App* sub : app.get_subcommands({})) propagate(sub);
  }

  std::vector<std::string> helpWords;
  CLI::Option* sim = nullptr;

 private:
  void propagate(CLI::App* sub) {
    sub->formatter(app.get_formatter());
    for (CLI::App* s : sub->get_subcommands({})) propagate(s);
  }
};

// ---- the command line, before CLI11 sees it ----

bool takesValue(const CLI::Option* o) { return o->get_type_size() != 0; }

// The words an option given as args[i] takes: itself, and its value unless
// it is written "--name=value" or the value is optional and not there.
std::size_t wordsOf(const CLI::App& root, const CLI::Option* o,
                    const std::vector<std::string>& args, std::size_t i) {
  if (!takesValue(o) || args[i].find('=') != std::string::npos) return 1;
  const bool optional = o->get_expected_min() == 0;
  const auto names = subcommandNames(root);
  const bool next = i + 1 < args.size() && !args[i + 1].starts_with("-") &&
                    std::find(names.begin(), names.end(), args[i + 1]) == names.end();
  return optional && !next ? 1 : 2;
}

// Options given before the command that belong to a command ("vexa -k KEY
// mf read 4") go after it, where CLI11 hands them to the command.
std::vector<std::string> withOptionsAfterCommand(const CLI::App& root,
                                                 std::vector<std::string> args) {
  std::vector<std::string> moved;
  std::size_t i = 0;
  while (i < args.size() && args[i].starts_with("-") && args[i] != "-") {
    const std::string name = args[i].substr(0, args[i].find('='));
    if (const CLI::Option* o = root.get_option_no_throw(name)) {
      i += wordsOf(root, o, args, i);
      continue;
    }
    const auto owners = ownersOf(root, name);
    if (owners.empty()) break;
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

// "vexa mf read" for the deepest command the parser got to.
const CLI::App* deepest(const CLI::App& app) {
  const CLI::App* at = &app;
  while (true) {
    const auto parsed = at->get_subcommands();
    if (parsed.empty()) return at;
    at = parsed.front();
  }
}

std::string titleOf(const CLI::App* command) {
  const std::string path = pathOf(command);
  return path.empty() ? kProgram : std::string(kProgram) + " " + path;
}

// What a parse error says, in the tool's words.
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
    if (!word.starts_with("-")) continue;
    const std::string name = word.substr(0, word.find('='));
    const auto owners = ownersOf(root, name);
    if (!owners.empty()) {
      return name + " is an option of '" + titleOf(owners.front()) + "', not of '" + titleOf(at) +
             "'" + see;
    }
  }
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

class Runner {
 public:
  Runner(VexaLibrary& library, Streams streams) : state_(library), streams_(streams) {}

  // One command line; `batch` when it is one of several.
  Outcome runOne(const std::vector<std::string>& args, const Globals& outer, bool batch) {
    Tree tree;
    const std::vector<std::string> words = withOptionsAfterCommand(tree.app, args);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      tree.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      streams_.out << helpOf(*deepest(tree.app));
      return {kExitOk, nullptr};
    } catch (const CLI::CallForAllHelp&) {
      streams_.out << helpOf(*deepest(tree.app));
      return {kExitOk, nullptr};
    } catch (const CLI::CallForVersion&) {
      streams_.out << VEXA_VERSION_STRING << '\n';
      return {kExitOk, nullptr};
    } catch (const CLI::ParseError& e) {
      const CLI::App* at = deepest(tree.app);
      const bool asJson = outer.json || tree.globals.json || wantsJson(args);
      return usageFailure(pathOf(at), parseMessage(tree.app, at, e), asJson);
    }
    Globals g = tree.globals;
    g.sim = tree.sim->count() > 0;
    g.json = g.json || outer.json;
    g.verbose = g.verbose || outer.verbose;
    const bool nested = g.runChosen || !g.commands.empty();
    if (nested && batch)
      return usageFailure("", "run and -c cannot be used inside run or -c", g.json);
    if (!tree.helpWords.empty() || (!tree.app.get_subcommands().empty() &&
                                    tree.app.get_subcommands().front()->get_name() == "help"))
      return help(tree, tree.helpWords, g.json);
    if (!g.transport.empty() || g.sim) {
      if (batch)
        return usageFailure("", "--transport and --sim go before run or -c, not inside", g.json);
      if (const auto problem = loadChosenTransport(g)) return usageFailure("", *problem, g.json);
    }
    if (g.runChosen) return runFile(g);
    if (!g.commands.empty()) {
      std::vector<CommandWords> lines;
      try {
        lines = splitCommands(g.commands);
      } catch (const UsageError& e) {
        return usageFailure("", std::string("-c: ") + e.what(), g.json);
      }
      return runBatch(lines, g);
    }
    if (!tree.commands.chosen())
      return usageFailure("", "a command is needed (see vexa help)", g.json);
    return execute(tree.commands, g);
  }

  Outcome runBatch(const std::vector<std::vector<std::string>>& lines, const Globals& g) {
    batch_ = true;
    json results = json::array();
    int status = kExitOk;
    for (const auto& line : lines) {
      const Outcome o = runOne(line, g, true);
      if (g.json && !o.document.is_null()) results.push_back(o.document);
      if (o.status != kExitOk && status == kExitOk) status = o.status;
      if (o.status != kExitOk && !g.keepGoing) break;
    }
    batch_ = false;
    if (g.json) {
      json doc = document(g.runChosen ? "run" : "-c", status == kExitOk);
      doc["results"] = std::move(results);
      streams_.out << doc.dump(kJsonIndent) << '\n';
    }
    return {status, nullptr};
  }

  static bool wantsJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
  }

  Outcome usageFailure(const std::string& command, const std::string& message, bool asJson) {
    streams_.err << titleWith(command) << ": " << message << '\n';
    json doc = document(command, false);
    doc["error"] = {{"kind", "usage"}, {"message", message}};
    if (asJson && !batch_) streams_.out << doc.dump(kJsonIndent) << '\n';
    return {kExitUsage, doc};
  }

 private:
  static std::string titleWith(const std::string& command) {
    return command.empty() ? kProgram : std::string(kProgram) + " " + command;
  }

  Outcome help(Tree& tree, const std::vector<std::string>& words, bool asJson) {
    CLI::App* command = findCommand(tree.app, words);
    if (!command) {
      CLI::App* at = &tree.app;
      for (const std::string& w : words) {
        CLI::App* next = findCommand(*at, {w});
        if (!next) {
          const auto guess = closest(w, subcommandNames(*at));
          return usageFailure(
              "help",
              "'" + w + "' is not a command" + (guess ? "; did you mean '" + *guess + "'?" : ""),
              asJson);
        }
        at = next;
      }
      command = at;
    }
    streams_.out << helpOf(*command);
    return {kExitOk, nullptr};
  }

  // The commands of a file, or of standard input, read whole first.
  Outcome runFile(const Globals& g) {
    std::vector<CommandWords> lines;
    try {
      const std::string text = g.runFile == kStandardInput
                                   ? readInput(std::cin, kStandardInputName, kScriptInput)
                                   : readInput(g.runFile, kScriptInput);
      lines = splitCommands(text);
    } catch (const UsageError& e) {
      const std::string name = g.runFile == kStandardInput ? kStandardInputName : g.runFile;
      const std::string what = e.what();
      // The tokenizer does not know the file's name.
      return usageFailure("run", what.starts_with(name + ": ") ? what : name + ": " + what, g.json);
    }
    return runBatch(lines, g);
  }

  void printCalls(Invocation& inv) {
    Table t({{"call"}, {"result", Align::kRight}, {"meaning"}});
    for (const Call& c : inv.calls()) {
      std::string meaning = state_.meanings.result(c.fn, c.result);
      if (c.detail) {
        const auto d = state_.meanings.detail(*c.detail);
        meaning += (d ? ": " + *d : std::string()) + " (detail " + hexByte(*c.detail) + ")";
      }
      t.row({std::string(functionName(c.fn)), std::to_string(c.result), meaning});
    }
    streams_.out << '\n';
    t.print(streams_.out);
  }

  Outcome execute(CommandTree& commands, const Globals& g) {
    const std::string name = commands.chosenName();
    Invocation inv(state_, streams_.errIsTerminal && !g.json ? &streams_.err : nullptr);
    streamed_ = false;
    inv.setEmit([this, &g](const json& data, const std::function<void(std::ostream&)>& text) {
      streamed_ = true;
      if (g.json) {
        json line = {{"schema_version", kSchemaVersion}};
        line.update(data);
        streams_.out << line.dump() << '\n' << std::flush;
      } else {
        text(streams_.out);
        streams_.out << std::flush;
      }
    });
    auto fail = [&](const std::string& message, json error, int status) {
      inv.endProgress();
      streams_.err << titleWith(name) << ": " << message << '\n';
      json doc = document(name, false);
      error["message"] = message;
      doc["error"] = std::move(error);
      doc["calls"] = inv.callsJson();
      if (g.json) {
        if (!batch_) streams_.out << doc.dump(kJsonIndent) << '\n';
      } else if (g.verbose && !inv.calls().empty()) {
        printCalls(inv);
      }
      return Outcome{status, doc};
    };
    Output output;
    try {
      output = commands.chosen()(inv);
    } catch (const UsageError& e) {
      return fail(e.what(), {{"kind", "usage"}}, kExitUsage);
    } catch (const CallFailed& e) {
      json error = {{"kind", "call"},
                    {"function", std::string(functionName(e.fn()))},
                    {"result", inv.resultJson(e.fn(), e.result(), e.detail())}};
      return fail(inv.explain(e), std::move(error), kExitCallFailed);
    } catch (const CommandFailed& e) {
      return fail(e.what(), {{"kind", "command"}}, kExitCallFailed);
    } catch (const std::exception& e) {
      // None is expected: a fault of the tool's, still one line.
      return fail(std::string("internal error: ") + e.what(), {{"kind", "command"}},
                  kExitCallFailed);
    }
    inv.endProgress();
    json doc = document(name, !output.failure);
    doc.update(output.data);
    if (output.failure) doc["error"] = {{"kind", "command"}, {"message", *output.failure}};
    doc["calls"] = inv.callsJson();
    if (g.json) {
      // After JSON lines (watch, scan --loop) the closing document is one line too.
      if (!batch_) streams_.out << doc.dump(streamed_ ? -1 : kJsonIndent) << '\n';
    } else {
      output.text(streams_.out);
      if (g.verbose) printCalls(inv);
    }
    if (output.failure) {
      streams_.err << titleWith(name) << ": " << *output.failure << '\n';
      return {kExitCallFailed, doc};
    }
    return {kExitOk, doc};
  }

  ProcessState state_;
  Streams streams_;
  bool batch_ = false;     // documents are gathered into one
  bool streamed_ = false;  // this command's results went out as they came
};

}  // namespace

int run(int argc, const char* const* argv, VexaLibrary& library, Streams streams) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // `vexa` alone: the help.
  if (args.empty()) {
    Tree tree;
    streams.out << helpOf(tree.app);
    return kExitOk;
  }
  // The man page and completions, for the build.
  if (args.front() == "--generate") {
    Tree tree;
    const std::string kind = args.size() > 1 ? args[1] : "";
    if (std::find(std::begin(kGeneratedKinds), std::end(kGeneratedKinds), kind) ==
        std::end(kGeneratedKinds)) {
      streams.err << "vexa: --generate takes man, bash, zsh, fish or powershell\n";
      return kExitUsage;
    }
    streams.out << generate(tree.app, kind);
    return kExitOk;
  }
  Runner runner(library, streams);
  return runner.runOne(args, Globals{}, false).status;
}

}  // namespace vexa::cli
