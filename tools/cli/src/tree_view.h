// What the command tree says about its commands and options, asked the same
// way by the help, the man page, completion and the command line: which
// options a user sees, which a command inherits, their names, the values an
// option lists, and whether a value names a file or a directory.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vexa::cli {

inline constexpr const char* kProgram = "vexa";
// The group of the root's options that are not passed down to commands.
inline constexpr const char* kProgramOptions = "Program options";
inline constexpr const char* kGlobalOptions = "Global options";

// The options of `app` a user sees, its help flag aside.
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app, bool positional);
// The options of `ancestor` that the commands below it take too.
std::vector<const CLI::Option*> inheritable(const CLI::App& ancestor);
// A command's options and those it inherits.
std::vector<const CLI::Option*> optionsAt(const CLI::App& app);
// The commands below `app` a user sees.
std::vector<const CLI::App*> visibleCommands(const CLI::App& app);
// "vexa mf read".
std::string fullName(const CLI::App& app);

// "-k", "--key".
std::vector<std::string> optionNames(const CLI::Option* o);
// False for a flag, which never takes the next word.
bool takesValue(const CLI::Option* o);
// The values an option takes, where its type name lists them ("mini|1k").
std::vector<std::string> choicesOf(const CLI::Option* o);
// What an option's value or a positional names.
enum class ValueKind { kText, kFile, kDirectory };
ValueKind valueKind(const CLI::Option* o);

}  // namespace vexa::cli
