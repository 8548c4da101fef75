// vexa sim put, take and list: cards into and out of the virtual reader's
// field while programs use it. The work is the virtual reader's own
// (vexaSimPut, vexaSimTake, vexaSimList), which the bindings call too; this
// file loads the packaged virtual reader, calls them and shows the outcome.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "system.h"
#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli {
namespace {

namespace sim_result = vexa::virtual_reader::sim_result;

using PutFunction = int(VEXA_CALL*)(const char*, const char*, char*, int, int*);
using TakeFunction = int(VEXA_CALL*)(const char*, const char*, char*, int, int*);
using ListFunction = int(VEXA_CALL*)(const char*, char*, int, int*);

constexpr const char* kPutFunction = "vexaSimPut";
constexpr const char* kTakeFunction = "vexaSimTake";
constexpr const char* kListFunction = "vexaSimList";
// Room for the report of any field: a field file holds at most 1 MiB, and
// a card's entry in the report is never much longer than its entry there.
constexpr int kReportSize = 4 << 20;

struct SimValues {
  std::string field;
  std::string source;
  std::string uid;
  bool all = false;
};

// The function `name` of the packaged virtual reader, loaded and kept.
void* simFunction(const char* name) {
  const std::string path = sys::virtualReaderPath();
  if (path.empty()) throw UsageError("no virtual reader found beside this program");
  if (const std::string problem = sys::keepTransportLoaded(path); !problem.empty())
    throw UsageError("cannot load the virtual reader " + path + ": " + problem);
  void* module = sys::pinTransport();
  void* function = module ? sys::findFunction(module, name) : nullptr;
  if (function == nullptr)
    throw UsageError("the transport loaded is not a virtual reader with " + std::string(name));
  return function;
}

// The cards the call reports, or its failure thrown with the exit status
// its result code stands for.
json outcome(int result, const std::vector<char>& text, int length) {
  const std::string line(text.data(), std::min<std::size_t>(std::max(length, 0), text.size() - 1));
  if (result == sim_result::kDone) return json::parse(line);
  if (result == sim_result::kBadInput) throw UsageError(line);
  throw CommandFailed(line);
}

Output cardsOutput(json cards, const std::string& verb, const std::string& none) {
  auto kept = std::make_shared<json>(cards);
  return {{{"cards", cards}},
          [kept, verb, none](std::ostream& out) {
            if (kept->empty()) {
              out << none << '\n';
              return;
            }
            Table t({{"uid"}, {"type"}, {"name"}});
            for (const json& c : *kept)
              t.row({c["uid"].get<std::string>(), c["type"].get<std::string>(),
                     c["name"].get<std::string>()});
            if (!verb.empty()) out << verb << ":\n";
            t.print(out, verb.empty() ? "" : "  ");
          },
          std::nullopt};
}

const char* fieldArgument(const SimValues& v) {
  return v.field.empty() ? nullptr : v.field.c_str();
}

CLI::Option* addField(CLI::App* app, SimValues& v) {
  return app
      ->add_option("--field", v.field,
                   "the field file (default: the one --sim or VEXA_SIM_FIELD names)")
      ->type_name("FIELD");
}

}  // namespace

void addSimCommands(CommandTree& tree) {
  SimValues& v = tree.values<SimValues>();
  CLI::App* g = tree.group(&tree.root(), "sim",
                           "put cards into the virtual reader's field and take them out, while "
                           "programs use it");
  CLI::App* put = tree.command(
      g, "put", "put the cards of a card image or field file into the field", [&v](Invocation&) {
        std::vector<char> text(kReportSize);
        int length = 0;
        const int result = reinterpret_cast<PutFunction>(simFunction(kPutFunction))(
            fieldArgument(v), v.source.c_str(), text.data(), kReportSize, &length);
        return cardsOutput(outcome(result, text, length), "put", "the source holds no card");
      });
  put->add_option("SOURCE", v.source, "a card image (any format card-image reads) or a field file")
      ->required();
  addField(put, v);
  CLI::App* take = tree.command(
      g, "take", "take the card with this UID (or every card) out of the field", [&v](Invocation&) {
        if (v.all == !v.uid.empty()) throw UsageError("give a UID or --all");
        std::vector<char> text(kReportSize);
        int length = 0;
        const int result = reinterpret_cast<TakeFunction>(simFunction(kTakeFunction))(
            fieldArgument(v), v.all ? nullptr : v.uid.c_str(), text.data(), kReportSize, &length);
        return cardsOutput(outcome(result, text, length), "took", "the field holds no card");
      });
  take->add_option("UID", v.uid, "the card's UID (a Type B card's PUPI) in hex");
  take->add_flag("--all", v.all, "take every card");
  addField(take, v);
  CLI::App* list = tree.command(g, "list", "the cards in the field", [&v](Invocation&) {
    std::vector<char> text(kReportSize);
    int length = 0;
    const int result = reinterpret_cast<ListFunction>(simFunction(kListFunction))(
        fieldArgument(v), text.data(), kReportSize, &length);
    return cardsOutput(outcome(result, text, length), "", "the field holds no card");
  });
  addField(list, v);
}

}  // namespace vexa::cli
