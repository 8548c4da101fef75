// ISO/IEC 14443 Type B cards: request, halt, the identity card's serial
// number, APDUs.
#include <algorithm>
#include <array>

#include "apdu.h"
#include "cards.h"
#include "commands/commands.h"
#include "procedures/typea_activation.h"
#include "table.h"

namespace vexa::cli {
namespace {

// requestTypeB hands back at least this many bytes.
constexpr std::size_t kAtqbSize = 12;
// checkApduLength caps each APDU at this many bytes before any card is asked.
constexpr std::size_t kMostTypeBApdu = 249;

// idle and halt are read only by idserial; apdus only by apdu.
struct TypeBValues {
  bool idle = false;
  bool halt = false;
  std::vector<std::string> apdus;
};

void renderAtqb(const Bytes& atqb, std::ostream& out) { printFields(out, atqbFields(atqb)); }

struct TypeBExchange {
  Bytes apdu;
  Bytes response;
  // False when the check byte did not confirm a length: response then holds every written byte,
  // shown raw.
  bool lengthKnown;
};

struct TypeBApdus {
  Bytes atqb;
  std::vector<TypeBExchange> exchanges;
};

// The card's PUPI is added only when the ATQB parses.
json typeBApdusJson(const TypeBApdus& a) {
  json out = {{"atqb", hex(a.atqb)}};
  if (const auto parsed = parseAtqb(a.atqb)) out["card"] = hex(parsed->pupi);
  json list = json::array();
  for (const TypeBExchange& e : a.exchanges) {
    json one = {{"apdu", hex(e.apdu)}};
    // With a known length the response is split by apduResponseJson; otherwise it is given whole
    // and flagged.
    if (e.lengthKnown) {
      one.update(apduResponseJson(e.response));
    } else {
      one["response"] = hex(e.response);
      one["length_unknown"] = true;
    }
    list.push_back(std::move(one));
  }
  out["exchanges"] = std::move(list);
  return out;
}

void renderTypeBApdus(const TypeBApdus& a, std::ostream& out) {
  if (const auto parsed = parseAtqb(a.atqb)) printFields(out, {{"card", spacedHex(parsed->pupi)}});
  for (const TypeBExchange& e : a.exchanges) renderExchange(e.apdu, e.response, e.lengthKnown, out);
}

}  // namespace

// Takes the larger of the written count and 12. Example: 9 bytes written still yields 12 bytes,
// while 14 written yields all 14.
Bytes requestTypeB(Invocation& inv) {
  ReplyBuffer answer;
  inv.require<Fn::TypeB_Request>(answer.data());
  // An ATQB is 12 bytes; its last bytes may equal the fill pattern.
  return answer.first(std::max(answer.written(), kAtqbSize));
}

json atqbJson(const Bytes& atqb) {
  json out = {{"atqb", hex(atqb)}};
  if (const auto parsed = parseAtqb(atqb)) {
    out["pupi"] = hex(parsed->pupi);
    out["application_data"] = hex(parsed->applicationData);
    out["protocol_info"] = hex(parsed->protocolInfo);
  }
  return out;
}

// PUPI, application data and protocol info follow only when parseAtqb accepts the ATQB.
Fields atqbFields(const Bytes& atqb) {
  Fields f{{"ATQB", spacedHex(atqb)}};
  if (const auto parsed = parseAtqb(atqb)) {
    f.emplace_back("PUPI", spacedHex(parsed->pupi));
    f.emplace_back("application data", spacedHex(parsed->applicationData));
    f.emplace_back("protocol info", spacedHex(parsed->protocolInfo));
  }
  return f;
}

void addTypeBCommands(CommandTree& tree) {
  auto& v = tree.values<TypeBValues>();
  CLI::App* g = tree.group(&tree.root(), "typeb", "ISO/IEC 14443 Type B cards");
  tree.command(g, "request", "activate the first card: its answer (ATQB)",
               [](Invocation& inv) { return output(requestTypeB(inv), atqbJson, renderAtqb); });
  tree.command(g, "halt", "activate the first card, then halt it", [](Invocation& inv) {
    // The request comes first so that a card is active for Type_B to halt; its ATQB names the card
    // in the message.
    const Bytes atqb = requestTypeB(inv);
    ReplyBuffer answer;
    inv.require<Fn::Type_B>(answer.data());
    // The halt reply is reported raw, as many bytes as were written.
    json fields = {{"reply", hex(answer.first(answer.written()))}};
    std::string card;
    if (const auto parsed = parseAtqb(atqb)) {
      card = " " + spacedHex(parsed->pupi);
      fields["card"] = hex(parsed->pupi);
    }
    return message("the Type B card" + card + " is halted", std::move(fields));
  });
  auto* id =
      tree.command(g, "idserial", "the serial number of an identity card", [&v](Invocation& inv) {
        std::uint8_t info = 0;
        std::array<std::uint8_t, kIdSerialSize> serial{};
        // --idle picks the idle-only mode and --halt asks for the halt after reading; without
        // them, wake-up mode is used and the card is left selected.
        inv.require<Fn::TYPEB_SFZSNR>(v.idle ? kModeIdleOnly : kModeWakeUp,
                                      v.halt ? kHaltAfter : kLeaveSelected, &info, serial.data());
        return oneStepSerial(
            {"identity serial", Bytes(serial.begin(), serial.end()), info, v.halt});
      });
  id->add_flag("--idle", v.idle, "ask idle cards only, not halted ones too");
  id->add_flag("--halt", v.halt, "halt the card afterwards");
  auto* apdu = tree.command(
      g, "apdu", "activate the first card, send APDUs, show the responses", [&v](Invocation& inv) {
        std::vector<Bytes> commands;
        for (const std::string& text : v.apdus) {
          commands.push_back(parseHex(text, "APDU"));
          checkApduLength(commands.back(), kMostTypeBApdu);
        }
        // The first card is activated once, before all APDUs; they are then sent in order to it.
        TypeBApdus result{requestTypeB(inv), {}};
        for (const Bytes& c : commands) {
          ReplyBuffer response;
          inv.require<Fn::TypeB_TransCOS>(c.data(), static_cast<int>(c.size()), response.data());
          // The library copies the reply's data and the check byte
          // after them, and does not say how many: the check byte tells.
          const auto length = response.checkedLength(0);
          // The counted length includes the check byte, so all but the last of those bytes are
          // kept. Example: a length of 5 keeps 4 bytes.
          result.exchanges.push_back(
              length ? TypeBExchange{c, response.first(*length - 1), true}
                     : TypeBExchange{c, response.first(response.written()), false});
        }
        return output(std::move(result), typeBApdusJson, renderTypeBApdus);
      });
  addHex(apdu, "APDU", v.apdus, "command APDUs, sent in order")->required();
}

}  // namespace vexa::cli
