// The runner (app.h): one command line parsed, its command run against the
// library, and its output, as text or in the JSON envelope, with the exit
// status; the batches of run and -c go through it line by line.
#include "app.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "command_line.h"
#include "command_tree.h"
#include "completion.h"
#include "help.h"
#include "man_page.h"
#include "script.h"
#include "table.h"
#include "tree_view.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

// Every closing document and every streamed line carries this schema version.
constexpr int kJsonIndent = 2;
constexpr int kSchemaVersion = 1;

// The base of every JSON document; callers add data, error and calls to it.
json document(const std::string& command, bool ok) {
  return {{"schema_version", kSchemaVersion}, {"command", command}, {"ok", ok}};
}

// One ProcessState lasts for all the lines of a batch, while each line gets a fresh Tree of parsed
// options.
class Runner {
 public:
  Runner(VexaLibrary& library, Streams streams) : state_(library), streams_(streams) {}

  // One command line; `batch` when it is one of several.
  RunOutcome runOne(const std::vector<std::string>& args, const Globals& outer, bool batch) {
    Tree tree;
    const std::vector<std::string> words = withOptionsAfterCommand(tree.app, args);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      // CLI11's vector overload of parse takes the arguments in reverse order, which is why the
      // words are reversed first.
      tree.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      // A help request shows the help of the deepest subcommand that the parse reached.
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
      // The parse may have failed before --json was read, so the raw arguments are searched for it
      // too.
      const bool asJson = outer.json || tree.globals.json || wantsJson(args);
      return usageFailure(pathOf(at), parseMessage(tree.app, at, e), asJson);
    }
    Globals g = tree.globals;
    // The outer line's --json and --verbose are ORed in, so every line of a batch inherits them.
    g.sim = tree.sim->count() > 0;
    g.json = g.json || outer.json;
    g.verbose = g.verbose || outer.verbose;
    // A line that itself asks for run or -c is refused inside a batch, so batches never nest.
    const bool nested = g.runChosen || !g.commands.empty();
    if (nested && batch)
      return usageFailure("", "run and -c cannot be used inside run or -c", g.json);
    // Help is asked either through the help words or through a first subcommand named "help".
    if (!tree.helpWords.empty() || (!tree.app.get_subcommands().empty() &&
                                    tree.app.get_subcommands().front()->get_name() == "help"))
      return help(tree, tree.helpWords, g.json);
    // The transport is loaded once, on the outer line. Inside a batch these options are refused,
    // so all lines share the transport of the line that started the batch.
    if (!g.transport.empty() || g.sim || g.persist) {
      if (batch)
        return usageFailure("", "--transport, --sim and --persist go before run or -c, not inside",
                            g.json);
      if (const auto problem = problemWithPersist(g)) return usageFailure("", *problem, g.json);
      if (const auto problem = loadChosenTransport(g)) return usageFailure("", *problem, g.json);
    }
    // The order of precedence is the run file, then -c, then a single command.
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

  RunOutcome runBatch(const std::vector<CommandWords>& lines, const Globals& g) {
    // While batch_ is set, each line's document is returned instead of printed; runLines gathers
    // them into done.results.
    batch_ = true;
    const BatchOutcome done = runLines(
        lines, g.keepGoing, [&](const CommandWords& line) { return runOne(line, g, true); });
    batch_ = false;
    if (g.json) {
      // One envelope for the whole batch, with ok true only when the batch status is kExitOk.
      json doc = document(g.runChosen ? "run" : "-c", done.status == kExitOk);
      doc["results"] = done.results;
      streams_.out << doc.dump(kJsonIndent) << '\n';
    }
    return {done.status, nullptr};
  }

  static bool wantsJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
  }

  // The message always goes to err. JSON goes to out only when it was asked for and the runner is
  // outside a batch, and the document is returned either way so that a batch can gather it.
  RunOutcome usageFailure(const std::string& command, const std::string& message, bool asJson) {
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

  // First tries all the words at once. If that fails, it walks them one by one to find the first
  // unknown word and suggests the nearest sibling name.
  RunOutcome help(Tree& tree, const std::vector<std::string>& words, bool asJson) {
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

  // A file that cannot be read becomes a usage failure reported under "run".
  RunOutcome runFile(const Globals& g) {
    std::vector<CommandWords> lines;
    try {
      lines = readCommandFile(g.runFile, std::cin);
    } catch (const UsageError& e) {
      return usageFailure("run", e.what(), g.json);
    }
    return runBatch(lines, g);
  }

  void printCalls(Invocation& inv) {
    Table t({{"call"}, {"result", Align::kRight}, {"meaning"}});
    for (const Call& c : inv.calls()) {
      std::string meaning = state_.meanings.result(c.fn, c.result);
      if (c.detail) {
        // The detail code is always shown in hex; its meaning is prepended only when the library
        // knows one.
        const auto d = state_.meanings.detail(*c.detail);
        meaning += (d ? ": " + *d : std::string()) + " (detail " + hexByte(*c.detail) + ")";
      }
      t.row({std::string(functionName(c.fn)), std::to_string(c.result), meaning});
    }
    streams_.out << '\n';
    t.print(streams_.out);
  }

  RunOutcome execute(CommandTree& commands, const Globals& g) {
    const std::string name = commands.chosenName();
    // Progress goes to err only when err is a terminal and the output is not JSON.
    Invocation inv(state_, streams_.errIsTerminal && !g.json ? &streams_.err : nullptr);
    streamed_ = false;
    // In JSON each streamed result is one compact line led by schema_version; the flush lets a
    // reader see each result as it comes. streamed_ records that something went out.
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
      // Any progress line is ended before the error message is written.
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
      return RunOutcome{status, doc};
    };
    Output output;
    try {
      output = commands.chosen()(inv);
    } catch (const UsageError& e) {
      // A UsageError exits with kExitUsage; call, command and unexpected failures all exit with
      // kExitCallFailed.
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
    // A command can return normally and still report output.failure; its document then has ok
    // false and an error of kind "command".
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
    // Even after its output, a failed command writes its message to err and exits with
    // kExitCallFailed.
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

// Three special first arguments are answered from a fresh Tree before any Runner exists: none at
// all, --generate and the completion marker.
int run(int argc, const char* const* argv, VexaLibrary& library, Streams streams) {
  // argv[0] is dropped, so args holds only the user's words.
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
    // A kind that is not in kGeneratedKinds, including a missing one, is refused with kExitUsage.
    if (std::find(std::begin(kGeneratedKinds), std::end(kGeneratedKinds), kind) ==
        std::end(kGeneratedKinds)) {
      streams.err << "vexa: --generate takes man, bash, zsh, fish or powershell\n";
      return kExitUsage;
    }
    streams.out << (kind == kManPage ? manPage(tree.app) : completionScript(kind));
    return kExitOk;
  }
  // What the completion scripts ask: the offers for the last word.
  if (args.front() == kCompleteCommand) {
    Tree tree;
    streams.out << completionOffers(tree.app, {args.begin() + 1, args.end()});
    return kExitOk;
  }
  Runner runner(library, streams);
  // The outer line runs with default Globals and is not part of a batch.
  return runner.runOne(args, Globals{}, false).status;
}

}  // namespace vexa::cli
