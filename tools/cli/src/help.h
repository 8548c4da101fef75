// Help for people, made from the command tree: the help text of each
// command (its own options, then those it inherits from the commands above
// it), and "did you mean" for a mistyped command or an option given to the
// wrong command. The man page and the completions are in man_page.h and
// completion.h.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tree_view.h"

namespace vexa::cli {

std::shared_ptr<CLI::Formatter> helpFormatter();
// The help of `command`, titled with its whole path ("vexa mf read").
std::string helpOf(const CLI::App& command);

// The closest of `candidates` to a mistyped `word`, if one is close.
std::optional<std::string> closest(const std::string& word,
                                   const std::vector<std::string>& candidates);
std::vector<std::string> subcommandNames(const CLI::App& app);
// The command below `from` named by `words` ("mf", "read"); null if none.
CLI::App* findCommand(CLI::App& from, const std::vector<std::string>& words);
// Every option of the tree with this name ("-k"), with the command it belongs to.
std::vector<const CLI::App*> ownersOf(const CLI::App& root, const std::string& optionName);

}  // namespace vexa::cli
