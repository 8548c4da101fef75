// The man page (man_page.h): from one walk of the command tree, with the
// environment variables from their table and the documents' installed places.
#include "man_page.h"

#include <sstream>

#include "environment_variables.h"
#include "tree_view.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

// Where the package puts the documents and the virtual reader, relative to
// its top (cmake/Install.cmake gives them from the install layout).
constexpr const char* kInstalledDocs = VEXA_CLI_INSTALLED_DOCS;
// Both paths come from build definitions and are printed after PREFIX/ in FILES and SEE ALSO.
constexpr const char* kInstalledVirtualReader = VEXA_CLI_INSTALLED_VIRTUAL_READER;

// The pages SEE ALSO names, with what each describes.
struct Document {
  const char* file;
  const char* about;
};
// SEE ALSO lists these in this order, each file joined to kInstalledDocs.
constexpr Document kSeeAlso[] = {
    {"cli.md", "the tool"},
    {"json-schema.md", "its JSON documents"},
    {"virtual-reader.md", "the virtual reader and its field files"},
    {"card-images.md", "the card-image formats"},
    {"spy.md", "the frame spy"},
    {"bridge.md", "the bridge"},
};

// A command gets " [OPTIONS]" when it has visible named options or a parent; each positional
// follows, bare when required and in brackets otherwise, with "..." when it takes more than one
// value, then " COMMAND" when it has subcommands.
std::string usageOf(const CLI::App& app) {
  std::string usage = fullName(app);
  if (!visibleOptions(app, false).empty() || app.get_parent()) usage += " [OPTIONS]";
  for (const CLI::Option* p : visibleOptions(app, true))
    usage += " " + (p->get_required() ? p->get_name() : "[" + p->get_name() + "]") +
             (p->get_expected_max() > 1 ? "..." : "");
  if (!app.get_subcommands({}).empty()) usage += " COMMAND";
  return usage;
}

// Backslash becomes \e and every hyphen \-, so "--json" prints as "\-\-json"; a leading '.' or
// '\'' would be read as a roff request, so \& goes before it.
std::string roff(std::string text) {
  std::string out;
  for (char c : text)
    out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

void manOption(std::ostringstream& out, const CLI::Option* o) {
  std::string names;
  // A positional is listed by its one name, an option by all its names, each bold and
  // comma-separated.
  const auto list = o->get_positional() ? std::vector<std::string>{o->get_name()} : optionNames(o);
  for (const std::string& n : list)
    names += (names.empty() ? "" : ", ") + std::string("\\fB") + roff(n) + "\\fR";
  out << ".TP\n" << names;
  // Options that take a value show its type in italics; positionals show a type name in
  // parentheses only when they have one.
  if (!o->get_positional() && takesValue(o)) out << " \\fI" << roff(o->get_type_name()) << "\\fR";
  if (o->get_positional() && !o->get_type_name().empty())
    out << " (" << roff(o->get_type_name()) << ")";
  out << '\n' << roff(o->get_description());
  // A default is shown only when the option has one.
  if (!o->get_default_str().empty()) out << " (default: " << roff(o->get_default_str()) << ")";
  out << '\n';
}

// Every command below `app`, depth first, in the help's order.
void manCommands(std::ostringstream& out, const CLI::App& app) {
  for (const CLI::App* sub : visibleCommands(app)) {
    // Each command is an .SS heading with its usage line, then its positionals before its named
    // options, then its own subcommands, so nested commands follow their parent.
    out << ".SS \"" << roff(usageOf(*sub)) << "\"\n" << roff(sub->get_description()) << "\n";
    for (const CLI::Option* o : visibleOptions(*sub, true)) manOption(out, o);
    for (const CLI::Option* o : visibleOptions(*sub, false)) manOption(out, o);
    manCommands(out, *sub);
  }
}

}  // namespace

std::string manPage(const CLI::App& root) {
  std::ostringstream out;
  // The .TH date field is left empty and the version comes from the library header.
  out << ".TH VEXA 1 \"\" \"vexa " << VEXA_VERSION_STRING << "\" \"User Commands\"\n"
      << ".SH NAME\nvexa \\- " << roff(root.get_description()) << "\n"
      << ".SH SYNOPSIS\n.B vexa\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
      << ".SH DESCRIPTION\nvexa talks to the contactless reader through the vexa library: each "
         "command makes library calls and shows what they returned, as text or, with "
         "\\fB\\-\\-json\\fR, as one JSON document. Numbers are decimal or 0x hex; byte strings "
         "are hex digits, optionally split into bytes by spaces, colons or dashes.\n"
      << ".SH OPTIONS\n";
  // Only the root's named options go under OPTIONS; every command below it goes under COMMANDS.
  for (const CLI::Option* o : visibleOptions(root, false)) manOption(out, o);
  out << ".SH COMMANDS\n";
  manCommands(out, root);
  out << ".SH EXIT STATUS\n.TP\n0\nsuccess\n.TP\n1\na library call or the command failed\n"
      << ".TP\n2\nthe command line is wrong; nothing reached the reader\n"
      << ".SH ENVIRONMENT\n";
  // Each variable shows what reads it, in parentheses, before its meaning.
  for (const EnvironmentVariable& v : kEnvironmentVariables)
    out << ".TP\n.B " << v.name << "\n"
        << roff(std::string("(") + v.readBy + ") " + v.meaning) << "\n";
  out << ".SH FILES\n.TP\n\\fIPREFIX\\fR/" << roff(kInstalledVirtualReader)
      << "\nthe virtual reader that \\fB\\-\\-sim\\fR loads\n"
      << ".SH SEE ALSO\nThe documents installed with vexa, where \\fIPREFIX\\fR is the "
         "directory it was installed or unpacked in (the one that holds bin/vexa):\n";
  for (const Document& d : kSeeAlso)
    out << ".TP\n\\fIPREFIX\\fR/" << roff(std::string(kInstalledDocs) + "/" + d.file) << "\n"
        << d.about << "\n";
  return out.str();
}

}  // namespace vexa::cli
