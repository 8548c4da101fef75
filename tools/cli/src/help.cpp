// Help text and suggestions (help.h).
#include "help.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "vexa.h"

namespace vexa::cli {
namespace {

// Together with bestDistance starting one higher, this means only candidates at most two edits
// away, or sharing a prefix, are ever suggested.
constexpr std::size_t kMostSuggestionDistance = 2;

// A formatter that, on a command's own help page, lists the inheritable options of every ancestor,
// so that options given higher up are shown where they also apply.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // Sub mode is used for a subcommand that appears inside its parent's help, so it gets the
    // expanded block and not a full page.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_description(app) << make_usage(app, fullName(*app)) << make_positionals(app)
        << make_groups(app, mode);
    // The ancestors are walked nearest first. Only the root (which has no parent) gets the
    // kGlobalOptions title; an ancestor with no inheritable options adds no group.
    for (const CLI::App* up = app->get_parent(); up; up = up->get_parent()) {
      const auto opts = inheritable(*up);
      if (opts.empty()) continue;
      const std::string title =
          up->get_parent() ? "Options of " + fullName(*up) + " (given here too)" : kGlobalOptions;
      out << make_group(title, false, opts);
    }
    out << make_subcommands(app, mode) << '\n' << make_footer(app);
    (void)name;
    return out.str();
  }

  std::string make_footer(const CLI::App* app) const override {
    if (app->get_subcommands({}).empty()) return CLI::Formatter::make_footer(app);
    // The substr drops the program name and its space: for a command whose fullName is "PROGRAM
    // X", the footer reads "Run 'PROGRAM help X COMMAND' ...". The root adds nothing between
    // "help" and "COMMAND".
    return "Run '" + std::string(kProgram) + " help " +
           (app->get_parent() ? fullName(*app).substr(std::string(kProgram).size() + 1) + " "
                              : "") +
           "COMMAND' for more on a command.\n";
  }
};

// Levenshtein edit distance kept in one row. `diagonal` carries the previous row's value at j-1
// before it is overwritten. For example, "cat" and "cut" give 1.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::shared_ptr<CLI::Formatter> helpFormatter() { return std::make_shared<HelpFormatter>(); }

std::string helpOf(const CLI::App& command) {
  return command.get_formatter()->make_help(&command, fullName(command),
                                            CLI::AppFormatMode::Normal);
}

// A prefix in either direction counts as distance 1, so "re" matches "read". Because only a
// strictly smaller distance replaces the best, the earliest of equally close candidates wins. An
// empty word is never a prefix, so it is compared by distance alone.
std::optional<std::string> closest(const std::string& word,
                                   const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t bestDistance = kMostSuggestionDistance + 1;
  for (const std::string& c : candidates) {
    const bool prefix = !word.empty() && (c.starts_with(word) || word.starts_with(c));
    const std::size_t d = prefix ? 1 : distance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // In CLI11, a subcommand with an empty group is hidden, so hidden commands are never suggested.
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  return names;
}

// Words are matched one level at a time. If several subcommands match a word, the last one wins.
// Any unknown word gives nullptr, and an empty list gives `from` itself.
CLI::App* findCommand(CLI::App& from, const std::vector<std::string>& words) {
  CLI::App* at = &from;
  for (const std::string& w : words) {
    CLI::App* next = nullptr;
    for (CLI::App* sub : at->get_subcommands({}))
      if (sub->check_name(w)) next = sub;
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

std::vector<const CLI::App*> ownersOf(const CLI::App& root, const std::string& optionName) {
  std::vector<const CLI::App*> owners;
  // A std::function is used so that the lambda can call itself. Only visible commands are
  // descended into, and each app is pushed once for every visible option of it that has the name.
  std::function<void(const CLI::App&)> visit = [&](const CLI::App& app) {
    for (const CLI::Option* o : visibleOptions(app, false)) {
      const auto names = optionNames(o);
      if (std::find(names.begin(), names.end(), optionName) != names.end()) owners.push_back(&app);
    }
    for (const CLI::App* sub : visibleCommands(app)) visit(*sub);
  };
  visit(root);
  return owners;
}

}  // namespace vexa::cli
