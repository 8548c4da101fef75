// Help for people, made from the command tree: the help text of each
// command (its own options, then those it inherits from the commands above
// it), "did you mean", and the man page and shell completions, which the
// build generates with `vexa --generate KIND` so that they cannot drift.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// The group of the root's options that are not passed down to commands.
inline constexpr const char* kProgramOptions = "Program options";
inline constexpr const char* kGlobalOptions = "Global options";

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

// The kinds --generate writes.
inline constexpr const char* kGeneratedKinds[] = {"man", "bash", "zsh", "fish", "powershell"};
std::string generate(const CLI::App& root, const std::string& kind);

}  // namespace vexa::cli
