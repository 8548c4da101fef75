// Shell completion (completion.h): the offers for a partly typed command
// line, from one walk of its words through the command tree, and the small
// script each shell loads to ask for them.
#include "completion.h"

#include <algorithm>
#include <sstream>

#include "help.h"
#include "tree_view.h"

namespace vexa::cli {
namespace {

constexpr const char* kEndOfOptions = "--";
constexpr const char* kHelpCommand = "help";
// bash splits "--card=4k" into "--card", "=", "4k" (COMP_WORDBREAKS); the
// text it replaces starts after the "=".
constexpr const char* kBashEquals = "=";

struct Offer {
  std::string word;
  std::string description;
};

// What fits the word being completed.
struct Offers {
  std::vector<Offer> words;
  ValueKind names = ValueKind::kText;  // file or directory names as well
};

// Where the words before the last one leave the parser.
struct Position {
  const CLI::App* at;
  bool helpWords = false;                // after "vexa help": command names
  bool endOfOptions = false;             // after "--"
  std::size_t positionals = 0;           // of `at`, given so far
  const CLI::Option* pending = nullptr;  // the last word is this option's value
};

const CLI::App* commandNamed(const CLI::App& app, const std::string& word) {
  for (const CLI::App* sub : visibleCommands(app))
    if (sub->check_name(word)) return sub;
  return nullptr;
}

// The option a word names at `at`: its own, one it inherits, or one of a
// command below the root given before that command ("vexa -k KEY mf read").
const CLI::Option* optionNamed(const CLI::App& root, const CLI::App& at, const std::string& name) {
  for (const CLI::Option* o : optionsAt(at)) {
    const auto names = optionNames(o);
    if (std::find(names.begin(), names.end(), name) != names.end()) return o;
  }
  if (&at != &root) return nullptr;
  const auto owners = ownersOf(root, name);
  return owners.empty() ? nullptr : owners.front()->get_option_no_throw(name);
}

// "--card=4k" and "-k0123" carry their value; "--card" and "-k" take the next word.
struct OptionWord {
  std::string name;
  bool valueAttached;
};
OptionWord splitOptionWord(const std::string& word) {
  if (word.starts_with("--")) {
    const auto equals = word.find('=');
    return {word.substr(0, equals), equals != std::string::npos};
  }
  return {word.substr(0, 2), word.size() > 2};
}

bool isOptionWord(const std::string& word) { return word.size() > 1 && word.starts_with("-"); }

Position walk(const CLI::App& root, const std::vector<std::string>& before) {
  Position p{&root};
  for (const std::string& word : before) {
    if (p.pending && word == kBashEquals) continue;
    if (p.pending) {
      const bool optional = p.pending->get_expected_min() == 0;
      p.pending = nullptr;
      // An optional value (--sim [FIELD]) is not a command or an option.
      if (!optional || (!isOptionWord(word) && !commandNamed(*p.at, word))) continue;
    }
    if (!p.endOfOptions && word == kEndOfOptions) {
      p.endOfOptions = true;
    } else if (!p.endOfOptions && isOptionWord(word)) {
      const OptionWord w = splitOptionWord(word);
      const CLI::Option* o = optionNamed(root, *p.at, w.name);
      if (o && takesValue(o) && !w.valueAttached) p.pending = o;
    } else if (p.at == &root && !p.helpWords && p.positionals == 0 && word == kHelpCommand) {
      p.helpWords = true;
    } else if (const CLI::App* sub = p.positionals == 0 ? commandNamed(*p.at, word) : nullptr) {
      p.at = sub;
    } else if (!p.helpWords) {
      ++p.positionals;
    }
  }
  return p;
}

void addCommands(Offers& offers, const CLI::App& app) {
  for (const CLI::App* sub : visibleCommands(app))
    offers.words.push_back({sub->get_name(), sub->get_description()});
}

// The values an option or a positional takes: its fixed set, or names.
void addValues(Offers& offers, const CLI::Option* o, const std::string& prefix = "") {
  for (const std::string& c : choicesOf(o)) offers.words.push_back({prefix + c, ""});
  if (choicesOf(o).empty()) offers.names = valueKind(o);
}

// The positional that the next plain word of `app` fills, if any.
const CLI::Option* positionalAt(const CLI::App& app, std::size_t index) {
  std::size_t first = 0;
  for (const CLI::Option* p : visibleOptions(app, true)) {
    const auto many = static_cast<std::size_t>(p->get_expected_max());
    if (index < first + many) return p;
    first += many;
  }
  return nullptr;
}

// What fits a word that is not an option's value: an option, a command, an argument.
void addWordsAt(Offers& offers, const CLI::App& root, const Position& p,
                const std::string& current) {
  if (!p.endOfOptions && isOptionWord(current) && current.find('=') != std::string::npos) {
    const OptionWord w = splitOptionWord(current);
    if (const CLI::Option* o = optionNamed(root, *p.at, w.name)) addValues(offers, o, w.name + "=");
    offers.names = ValueKind::kText;  // the shells split "--name=" into words of their own
  } else if (!p.endOfOptions && current.starts_with("-") && !p.helpWords) {
    for (const CLI::Option* o : optionsAt(*p.at))
      for (const std::string& name : optionNames(o))
        offers.words.push_back({name, o->get_description()});
  } else if (p.helpWords || (p.positionals == 0 && !visibleCommands(*p.at).empty())) {
    addCommands(offers, *p.at);
  } else if (const CLI::Option* positional = positionalAt(*p.at, p.positionals)) {
    addValues(offers, positional);
  }
}

Offers offersFor(const CLI::App& root, const std::vector<std::string>& words) {
  Offers offers;
  const std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));
  const Position p = walk(root, before);
  std::string current = words.empty() ? "" : words.back();
  if (p.pending && current == kBashEquals) current.clear();
  if (p.pending) addValues(offers, p.pending);
  // An optional value (--sim [FIELD]) may be left out: the other words fit too.
  if (!p.pending || p.pending->get_expected_min() == 0) addWordsAt(offers, root, p, current);
  std::erase_if(offers.words, [&](const Offer& o) { return !o.word.starts_with(current); });
  return offers;
}

constexpr const char* kBash =
    R"(# bash completion for vexa (written by vexa --generate bash): the program
# itself says what fits the word at the cursor (vexa __complete WORDS...).
_vexa() {
  local cur=${COMP_WORDS[COMP_CWORD]} line kind=
  COMPREPLY=()
  while IFS= read -r line; do
    case $line in
      :files) kind=f ;;
      :dirs) kind=d ;;
      ?*) COMPREPLY+=("${line%%$'\t'*}") ;;
    esac
  done < <("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
  if [[ -n $kind ]]; then
    compopt -o filenames 2>/dev/null
    while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -"$kind" -- "$cur")
  fi
}
complete -F _vexa vexa vexa.exe
)";

constexpr const char* kZsh = R"(#compdef vexa vexa.exe
# zsh completion for vexa (written by vexa --generate zsh): the program
# itself says what fits the word at the cursor (vexa __complete WORDS...).
_vexa() {
  local line kind=
  local -a described
  for line in "${(@f)$("${words[1]}" __complete "${(@)words[2,CURRENT]}" 2>/dev/null)}"; do
    case $line in
      :files) kind=files ;;
      :dirs) kind=dirs ;;
      *$'\t'*) described+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}") ;;
      ?*) described+=("${line//:/\\:}") ;;
    esac
  done
  (( ${#described} )) && _describe -t values vexa described
  case $kind in
    files) _files ;;
    dirs) _files -/ ;;
  esac
}
if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
  _vexa "$@"
else
  compdef _vexa vexa vexa.exe
fi
)";

constexpr const char* kFish =
    R"(# fish completion for vexa (written by vexa --generate fish): the program
# itself says what fits the word at the cursor (vexa __complete WORDS...).
function __vexa_complete
    set -l words (commandline -opc)
    set -l program $words[1]
    set -e words[1]
    set -l current (commandline -ct)
    for line in ($program __complete $words "$current" 2>/dev/null)
        switch $line
            case :files
                __fish_complete_path "$current"
            case :dirs
                __fish_complete_directories "$current"
            case '*'
                echo $line
        end
    end
end
complete -c vexa -f -a '(__vexa_complete)'
complete -c vexa.exe -f -a '(__vexa_complete)'
)";

constexpr const char* kPowerShell =
    R"(# PowerShell completion for vexa (written by vexa --generate powershell):
# the program itself says what fits the word at the cursor
# (vexa __complete WORDS...). Load it with:  . ./vexa.ps1
Register-ArgumentCompleter -Native -CommandName vexa, vexa.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | ForEach-Object { $_.ToString() })
    $program = $words[0]
    $current = $wordToComplete
    # Before 7.3 (or in its Legacy mode) PowerShell drops an empty argument; "" keeps it.
    if ($current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy')) { $current = '""' }
    $arguments = @($words | Select-Object -Skip 1) + @($current)
    $kind = $null
    foreach ($line in @(& $program __complete @arguments 2>$null)) {
        if ($line -eq ':files') { $kind = 'files' }
        elseif ($line -eq ':dirs') { $kind = 'dirs' }
        elseif ($line) {
            $word, $description = $line -split "`t", 2
            if (-not $description) { $description = $word }
            [System.Management.Automation.CompletionResult]::new($word, $word, 'ParameterValue', $description)
        }
    }
    if ($kind) {
        $parent = Split-Path -Parent $wordToComplete
        Get-ChildItem -Path "$wordToComplete*" -Directory:($kind -eq 'dirs') -ErrorAction SilentlyContinue | ForEach-Object {
            $path = if ($parent) { Join-Path $parent $_.Name } else { $_.Name }
            [System.Management.Automation.CompletionResult]::new($path, $path, 'ProviderItem', $path)
        }
    }
}
)";

}  // namespace

std::string completionOffers(const CLI::App& root, const std::vector<std::string>& words) {
  const Offers offers = offersFor(root, words);
  std::ostringstream out;
  for (const Offer& o : offers.words)
    out << o.word << (o.description.empty() ? "" : "\t" + o.description) << '\n';
  if (offers.names == ValueKind::kFile) out << kOfferFiles << '\n';
  if (offers.names == ValueKind::kDirectory) out << kOfferDirectories << '\n';
  return out.str();
}

std::string completionScript(const std::string& shell) {
  if (shell == "bash") return kBash;
  if (shell == "zsh") return kZsh;
  if (shell == "fish") return kFish;
  return kPowerShell;
}

}  // namespace vexa::cli
