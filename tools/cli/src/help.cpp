#include "help.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "vexa.h"

namespace vexa::cli {
namespace {

constexpr std::size_t kMostSuggestionDistance = 2;
constexpr const char* kProgram = "vexa";

bool isHelpOption(const CLI::App& app, const CLI::Option* o) {
  return o == app.get_help_ptr() || o == app.get_help_all_ptr();
}

// The options of `app` a user sees, its help flag aside.
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app, bool positional) {
  return app.get_options([&](const CLI::Option* o) {
    return !o->get_group().empty() && !isHelpOption(app, o) && o->get_positional() == positional;
  });
}

std::vector<const CLI::Option*> inheritable(const CLI::App& ancestor) {
  auto opts = visibleOptions(ancestor, false);
  opts.erase(std::remove_if(opts.begin(), opts.end(),
                            [](const CLI::Option* o) { return o->get_group() == kProgramOptions; }),
             opts.end());
  return opts;
}

std::string fullName(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app; at && at->get_parent(); at = at->get_parent())
    path = at->get_name() + (path.empty() ? "" : " " + path);
  return path.empty() ? kProgram : std::string(kProgram) + " " + path;
}

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::ostringstream out;
    out << make_description(app) << make_usage(app, fullName(*app)) << make_positionals(app)
        << make_groups(app, mode);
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
    return "Run '" + std::string(kProgram) + " help " +
           (app->get_parent() ? fullName(*app).substr(std::string(kProgram).size() + 1) + " "
                              : "") +
           "COMMAND' for more on a command.\n";
  }
};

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

// ---- walking the tree for the generators ----

struct Node {
  const CLI::App* app;
  std::string path;  // "" for the root, "mf read"
};

void walk(const CLI::App& app, const std::string& path, std::vector<Node>& into) {
  into.push_back({&app, path});
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_group().empty()) continue;  // hidden
    walk(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), into);
  }
}

std::vector<Node> nodes(const CLI::App& root) {
  std::vector<Node> all;
  walk(root, "", all);
  return all;
}

// A command's options and those it inherits.
std::vector<const CLI::Option*> optionsAt(const CLI::App& app) {
  auto opts = visibleOptions(app, false);
  for (const CLI::App* up = app.get_parent(); up; up = up->get_parent()) {
    const auto more = inheritable(*up);
    opts.insert(opts.end(), more.begin(), more.end());
  }
  return opts;
}

std::vector<std::string> optionNames(const CLI::Option* o) {
  std::vector<std::string> names;
  for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  return names;
}

// The values an option takes, where its type name lists them ("mini|1k").
std::vector<std::string> choicesOf(const CLI::Option* o) {
  std::vector<std::string> out;
  const std::string type = o->get_type_name();
  if (type.find('|') == std::string::npos) return out;
  std::stringstream s(type);
  for (std::string word; std::getline(s, word, '|');) out.push_back(word);
  return out;
}

bool takesValue(const CLI::Option* o) { return o->get_type_size() != 0; }

std::string joined(const std::vector<std::string>& words, const std::string& sep = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : sep) + w;
  return out;
}

std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string usageOf(const CLI::App& app) {
  std::string usage = fullName(app);
  if (!visibleOptions(app, false).empty() || app.get_parent()) usage += " [OPTIONS]";
  for (const CLI::Option* p : visibleOptions(app, true))
    usage += " " + (p->get_required() ? p->get_name() : "[" + p->get_name() + "]") +
             (p->get_expected_max() > 1 ? "..." : "");
  if (!app.get_subcommands({}).empty()) usage += " COMMAND";
  return usage;
}

std::string roff(std::string text) {
  std::string out;
  for (char c : text)
    out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

void manOption(std::ostringstream& out, const CLI::Option* o) {
  std::string names;
  const auto list = o->get_positional() ? std::vector<std::string>{o->get_name()} : optionNames(o);
  for (const std::string& n : list)
    names += (names.empty() ? "" : ", ") + std::string("\\fB") + roff(n) + "\\fR";
  out << ".TP\n" << names;
  if (!o->get_positional() && takesValue(o)) out << " \\fI" << roff(o->get_type_name()) << "\\fR";
  if (o->get_positional() && !o->get_type_name().empty())
    out << " (" << roff(o->get_type_name()) << ")";
  out << '\n' << roff(o->get_description());
  if (!o->get_default_str().empty()) out << " (default: " << roff(o->get_default_str()) << ")";
  out << '\n';
}

std::string man(const CLI::App& root) {
  std::ostringstream out;
  out << ".TH VEXA 1 \"\" \"vexa " << VEXA_VERSION_STRING << "\" \"User Commands\"\n"
      << ".SH NAME\nvexa \\- " << roff(root.get_description()) << "\n"
      << ".SH SYNOPSIS\n.B vexa\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
      << ".SH DESCRIPTION\nvexa talks to the contactless reader through the vexa library: each "
         "command makes library calls and shows what they returned, as text or, with "
         "\\fB\\-\\-json\\fR, as one JSON document. Numbers are decimal or 0x hex; byte strings "
         "are hex digits, optionally split into bytes by spaces, colons or dashes.\n"
      << ".SH OPTIONS\n";
  for (const CLI::Option* o : visibleOptions(root, false)) manOption(out, o);
  out << ".SH COMMANDS\n";
  for (const Node& n : nodes(root)) {
    if (n.path.empty()) continue;
    out << ".SS \"" << roff(usageOf(*n.app)) << "\"\n" << roff(n.app->get_description()) << "\n";
    for (const CLI::Option* o : visibleOptions(*n.app, true)) manOption(out, o);
    for (const CLI::Option* o : visibleOptions(*n.app, false)) manOption(out, o);
  }
  out << ".SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\na library call or the command failed\n"
      << ".TP\n2\nthe command line is wrong; nothing reached the reader\n"
      << ".SH SEE ALSO\nThe JSON documents are described in docs/json-schema.md, the tool in "
         "docs/cli.md.\n";
  return out.str();
}

// Tables of the tree for the shell scripts: children and options by path,
// the values of options that list them.
struct Tables {
  std::map<std::string, std::vector<std::string>> children, options;
  std::map<std::string, std::vector<std::string>> choices;  // by option name
  std::vector<std::string> valued;                          // options that take a value
};

Tables tables(const CLI::App& root) {
  Tables t;
  for (const Node& n : nodes(root)) {
    for (const CLI::App* sub : n.app->get_subcommands({}))
      if (!sub->get_group().empty()) t.children[n.path].push_back(sub->get_name());
    for (const CLI::Option* o : optionsAt(*n.app)) {
      for (const std::string& name : optionNames(o)) {
        t.options[n.path].push_back(name);
        if (takesValue(o) && std::find(t.valued.begin(), t.valued.end(), name) == t.valued.end())
          t.valued.push_back(name);
        if (const auto c = choicesOf(o); !c.empty()) t.choices[name] = c;
      }
    }
  }
  return t;
}

std::string bash(const CLI::App& root) {
  const Tables t = tables(root);
  std::ostringstream out;
  out << "# bash completion for vexa (generated by vexa --generate bash)\n"
      << "_vexa() {\n  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local -A children=(";
  for (const auto& [path, names] : t.children)
    out << " [" << singleQuoted(path.empty() ? "." : path) << "]=" << singleQuoted(joined(names));
  out << " )\n  local -A options=(";
  for (const auto& [path, names] : t.options)
    out << " [" << singleQuoted(path.empty() ? "." : path) << "]=" << singleQuoted(joined(names));
  out << " )\n  local -A choices=(";
  for (const auto& [name, values] : t.choices)
    out << " [" << singleQuoted(name) << "]=" << singleQuoted(joined(values));
  out << " )\n  local valued=" << singleQuoted(" " + joined(t.valued) + " ") << "\n"
      << R"(  local path=. word i skip=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((skip)); then skip=0; continue; fi
    if [[ $valued == *" $word "* ]]; then skip=1; continue; fi
    [[ $word == help && $path == . ]] && continue
    local key=${path#.}; key=${key:+$key }$word
    [[ " ${children[$path]} " == *" $word "* ]] && path=$key
  done
  if [[ -n ${choices[$prev]:-} ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${choices[$prev]}" -- "$cur"); return
  fi
  [[ $valued == *" $prev "* ]] && return
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[$path]:-}" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -W "${children[$path]:-}" -- "$cur")
  fi
}
complete -F _vexa vexa vexa.exe
)";
  return out.str();
}

std::string zsh(const CLI::App& root) {
  const Tables t = tables(root);
  std::ostringstream out;
  out << "#compdef vexa vexa.exe\n# zsh completion for vexa (generated by vexa --generate zsh)\n"
      << "_vexa() {\n  local -A children options choices\n  children=(";
  for (const auto& [path, names] : t.children)
    out << " " << singleQuoted(path.empty() ? "." : path) << " " << singleQuoted(joined(names));
  out << " )\n  options=(";
  for (const auto& [path, names] : t.options)
    out << " " << singleQuoted(path.empty() ? "." : path) << " " << singleQuoted(joined(names));
  out << " )\n  choices=(";
  for (const auto& [name, values] : t.choices)
    out << " " << singleQuoted(name) << " " << singleQuoted(joined(values));
  out << " )\n  local valued=" << singleQuoted(" " + joined(t.valued) + " ") << "\n"
      << R"(  local cmdpath=. word key i skip=0
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if ((skip)); then skip=0; continue; fi
    if [[ $valued == *" $word "* ]]; then skip=1; continue; fi
    [[ $word == help && $cmdpath == . ]] && continue
    key=${cmdpath#.}; key=${key:+$key }$word
    [[ " ${children[$cmdpath]} " == *" $word "* ]] && cmdpath=$key
  done
  local prev=${words[CURRENT-1]}
  if [[ -n ${choices[$prev]} ]]; then compadd -- ${=choices[$prev]}; return; fi
  [[ $valued == *" $prev "* ]] && { _message value; return; }
  if [[ $PREFIX == -* ]]; then compadd -- ${=options[$cmdpath]}; else compadd -- ${=children[$cmdpath]}; fi
}
_vexa "$@"
)";
  return out.str();
}

std::string fish(const CLI::App& root) {
  const Tables t = tables(root);
  std::ostringstream out;
  out << "# fish completion for vexa (generated by vexa --generate fish)\n"
      << "function __vexa_children\n    switch $argv[1]\n";
  for (const auto& [path, names] : t.children)
    out << "        case " << singleQuoted(path) << "\n            echo "
        << singleQuoted(joined(names)) << '\n';
  out << "    end\nend\n"
      << "function __vexa_valued\n    contains -- $argv[1] " << joined(t.valued) << "\nend\n"
      << R"(function __vexa_path
    set -l path ''
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        if test $skip = 1; set skip 0; continue; end
        if __vexa_valued $word; set skip 1; continue; end
        if test "$path" = '' -a "$word" = help; continue; end
        if contains -- $word (string split ' ' -- (__vexa_children $path))
            set path (string trim -- "$path $word")
        end
    end
    echo $path
end
function __vexa_at
    test (__vexa_path) = "$argv[1]"
end
complete -c vexa -f
)";
  for (const Node& n : nodes(root)) {
    const std::string at = "__vexa_at " + singleQuoted(n.path);
    for (const CLI::App* sub : n.app->get_subcommands({})) {
      if (sub->get_group().empty()) continue;
      out << "complete -c vexa -n " << singleQuoted(at) << " -a " << singleQuoted(sub->get_name())
          << " -d " << singleQuoted(sub->get_description()) << '\n';
    }
    for (const CLI::Option* o : optionsAt(*n.app)) {
      out << "complete -c vexa -n " << singleQuoted(at);
      for (const std::string& s : o->get_snames()) out << " -s " << s;
      for (const std::string& l : o->get_lnames()) out << " -l " << l;
      if (takesValue(o))
        out << (choicesOf(o).empty() ? " -r" : " -x -a " + singleQuoted(joined(choicesOf(o))));
      out << " -d " << singleQuoted(o->get_description()) << '\n';
    }
  }
  return out.str();
}

std::string psQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string powershell(const CLI::App& root) {
  const Tables t = tables(root);
  std::ostringstream out;
  out << "# PowerShell completion for vexa (generated by vexa --generate powershell)\n"
      << "# Load it with:  . ./vexa.ps1\n"
      << "Register-ArgumentCompleter -Native -CommandName vexa, vexa.exe -ScriptBlock {\n"
      << "    param($wordToComplete, $commandAst, $cursorPosition)\n    $children = @{";
  for (const auto& [path, names] : t.children)
    out << " " << psQuoted(path) << " = " << psQuoted(joined(names)) << ";";
  out << " }\n    $options = @{";
  for (const auto& [path, names] : t.options)
    out << " " << psQuoted(path) << " = " << psQuoted(joined(names)) << ";";
  out << " }\n    $choices = @{";
  for (const auto& [name, values] : t.choices)
    out << " " << psQuoted(name) << " = " << psQuoted(joined(values)) << ";";
  out << " }\n    $valued = @(" <<
      [&] {
        std::string list;
        for (const std::string& v : t.valued) list += (list.empty() ? "" : ", ") + psQuoted(v);
        return list;
      }()
      << ")\n"
      << R"(    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | ForEach-Object { $_.ToString() })
    $path = ''
    $skip = $false
    foreach ($word in $words | Select-Object -Skip 1) {
        if ($skip) { $skip = $false; continue }
        if ($valued -contains $word) { $skip = $true; continue }
        if ($path -eq '' -and $word -eq 'help') { continue }
        if ($children.ContainsKey($path) -and ($children[$path] -split ' ') -contains $word) {
            $path = ($path + ' ' + $word).Trim()
        }
    }
    $prev = if ($words.Count -gt 0) { $words[-1] } else { '' }
    $candidates = if ($choices.ContainsKey($prev)) { $choices[$prev] -split ' ' }
        elseif ($wordToComplete.StartsWith('-')) { $options[$path] -split ' ' }
        elseif ($children.ContainsKey($path)) { $children[$path] -split ' ' }
        else { @() }
    $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)";
  return out.str();
}

}  // namespace

std::shared_ptr<CLI::Formatter> helpFormatter() { return std::make_shared<HelpFormatter>(); }

std::string helpOf(const CLI::App& command) {
  return command.get_formatter()->make_help(&command, fullName(command),
                                            CLI::AppFormatMode::Normal);
}

std::optional<std::string> closest(const std::string& word,
                                   const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t bestDistance = kMostSuggestionDistance + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = c.starts_with(word) && !word.empty() ? 1 : distance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  return names;
}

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
  for (const Node& n : nodes(root)) {
    for (const CLI::Option* o : visibleOptions(*n.app, false)) {
      const auto names = optionNames(o);
      if (std::find(names.begin(), names.end(), optionName) != names.end()) owners.push_back(n.app);
    }
  }
  return owners;
}

std::string generate(const CLI::App& root, const std::string& kind) {
  if (kind == "man") return man(root);
  if (kind == "bash") return bash(root);
  if (kind == "zsh") return zsh(root);
  if (kind == "fish") return fish(root);
  return powershell(root);
}

}  // namespace vexa::cli
