// What the command tree says about its commands and options (tree_view.h).
#include "tree_view.h"

#include <algorithm>
#include <sstream>

namespace vexa::cli {
namespace {

constexpr char kChoiceSeparator = '|';
// The type names and positional names of values that name files and
// directories ("-o FILE", "--transport PATH", "--sim [FIELD]", "FILE").
constexpr const char* kFileNames[] = {"FILE", "PATH", "FIELD"};
constexpr const char* kDirectoryNames[] = {"DIR", "DIRECTORY"};

// Both help flags are left out by pointer identity, whatever their group.
bool isHelpOption(const CLI::App& app, const CLI::Option* o) {
  return o == app.get_help_ptr() || o == app.get_help_all_ptr();
}

// "[FIELD]" -> "FIELD".
std::string bare(std::string name) {
  // Every bracket anywhere in the name is dropped, not only the enclosing pair.
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']'; }),
             name.end());
  return name;
}

template <std::size_t N>
bool among(const std::string& name, const char* const (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

// An option counts as visible only when it has a group, so an option with an empty group never
// shows. The positional argument picks positionals or named options, never both.
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app, bool positional) {
  return app.get_options([&](const CLI::Option* o) {
    return !o->get_group().empty() && !isHelpOption(app, o) && o->get_positional() == positional;
  });
}

std::vector<const CLI::Option*> inheritable(const CLI::App& ancestor) {
  auto opts = visibleOptions(ancestor, false);
  // Only the root's kProgramOptions group is held back; every other visible named option of an
  // ancestor passes down.
  opts.erase(std::remove_if(opts.begin(), opts.end(),
                            [](const CLI::Option* o) { return o->get_group() == kProgramOptions; }),
             opts.end());
  return opts;
}

std::vector<const CLI::Option*> optionsAt(const CLI::App& app) {
  auto opts = visibleOptions(app, false);
  // The loop climbs to the root, so a command's own options come first, then its parent's, then
  // each ancestor further up.
  for (const CLI::App* up = app.get_parent(); up; up = up->get_parent()) {
    const auto more = inheritable(*up);
    opts.insert(opts.end(), more.begin(), more.end());
  }
  return opts;
}

std::vector<const CLI::App*> visibleCommands(const CLI::App& app) {
  std::vector<const CLI::App*> out;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) out.push_back(sub);
  return out;
}

std::string fullName(const CLI::App& app) {
  std::string path;
  // The loop stops at the root, which has no parent, so the root's own name never enters the path.
  // For read under mf, path goes "read", then "mf read", giving "vexa mf read". The root alone
  // gives "vexa".
  for (const CLI::App* at = &app; at && at->get_parent(); at = at->get_parent())
    path = at->get_name() + (path.empty() ? "" : " " + path);
  return path.empty() ? kProgram : std::string(kProgram) + " " + path;
}

std::vector<std::string> optionNames(const CLI::Option* o) {
  std::vector<std::string> names;
  for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  return names;
}

// A flag expects no value (CLI11 still gives it the type size of its bool).
bool takesValue(const CLI::Option* o) { return o->get_expected_max() > 0; }

std::vector<std::string> choicesOf(const CLI::Option* o) {
  std::vector<std::string> out;
  const std::string type = o->get_type_name();
  // A type name without '|' lists no choices. "mini|1k" splits into {"mini", "1k"}.
  if (type.find(kChoiceSeparator) == std::string::npos) return out;
  std::stringstream s(type);
  for (std::string word; std::getline(s, word, kChoiceSeparator);) out.push_back(word);
  return out;
}

ValueKind valueKind(const CLI::Option* o) {
  // The bracket-stripped type name is tried first, then the name of a positional. A named option
  // offers "" as its second candidate, which matches neither list.
  for (const std::string& name :
       {bare(o->get_type_name()), o->get_positional() ? o->get_name() : ""}) {
    if (among(name, kFileNames)) return ValueKind::kFile;
    if (among(name, kDirectoryNames)) return ValueKind::kDirectory;
  }
  return ValueKind::kText;
}

}  // namespace vexa::cli
