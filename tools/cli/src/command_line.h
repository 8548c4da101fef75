// The command line: the tree of commands with the program's own options,
// the words moved to where CLI11 takes them, CLI11's messages said in the
// tool's words, and what --transport, --sim and --persist do before the
// first call.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command_tree.h"

namespace vexa::cli {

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
  bool persist = false;  // --persist
};

// The tree of every command, with the program's options.
struct Tree {
  Tree();

  CLI::App app;
  CommandTree commands{app};
  Globals globals;
  std::vector<std::string> helpWords;
  CLI::Option* sim = nullptr;
};

// Options given before the command that belong to a command ("vexa -k KEY
// mf read 4") go after it, where CLI11 hands them to the command.
std::vector<std::string> withOptionsAfterCommand(const CLI::App& root,
                                                 std::vector<std::string> args);

// The deepest command the parser got to.
const CLI::App* deepest(const CLI::App& app);

// What a parse error says, in the tool's words.
std::string parseMessage(const CLI::App& root, const CLI::App* at, const CLI::ParseError& e);

// Why --persist cannot be kept, if it cannot.
std::optional<std::string> problemWithPersist(const Globals& g);

// Loads the transport that --transport or --sim names and keeps it loaded,
// so that the library's bare-name load finds it in the process; hands the
// virtual reader its field file and --persist. The reason when it cannot be
// loaded, or when the file it or the field names is not a readable file.
std::optional<std::string> loadChosenTransport(const Globals& g);

}  // namespace vexa::cli
