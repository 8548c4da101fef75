// Shell completion, worked out by the program itself: the bash, zsh, fish
// and PowerShell functions hand it the words typed so far (`vexa __complete
// WORD... CURRENT`, a hidden command) and offer what it prints. The rules
// are the parser's own (flags take no value, --sim's value is optional,
// command options may come before the command), kept in one place for
// every shell and tested here rather than in four scripts.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vexa::cli {

inline constexpr const char* kCompleteCommand = "__complete";
// What the build writes with --generate: the man page and the scripts.
inline constexpr const char* kGeneratedKinds[] = {"man", "bash", "zsh", "fish", "powershell"};
// The lines that ask the shell for file or directory names as well.
inline constexpr const char* kOfferFiles = ":files";
inline constexpr const char* kOfferDirectories = ":dirs";

// The offers for the last of `words` (those after the program's name; the
// last is the one being completed, maybe empty), one a line, as
// "word<TAB>description" or "word", each starting with that last word; then
// kOfferFiles or kOfferDirectories where a file or directory name fits.
std::string completionOffers(const CLI::App& root, const std::vector<std::string>& words);

// The completion script of `shell` (bash, zsh, fish, powershell).
std::string completionScript(const std::string& shell);

}  // namespace vexa::cli
