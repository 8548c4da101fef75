// ISO/IEC 14443 Type A: activation, halt, the one-step serial number, APDUs.
#include <algorithm>
#include <array>

#include "apdu.h"
#include "cards.h"
#include "commands/commands.h"
#include "procedures/typea_activation.h"
#include "table.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

constexpr std::size_t kMostTypeAApdu = 250;
constexpr std::size_t kTransparentBuffer = 256;
// Where MF_TypeATransCOSCmd puts the reply: its LEN byte, its status, data.
constexpr std::size_t kLenAt = 0;
constexpr std::size_t kStatusAt = 1;
constexpr std::size_t kDataAt = 2;

struct TypeAValues {
  bool idle = false;
  bool halt = false;
  std::string serial;
  std::vector<std::string> apdus;
};

void renderCard(const ActivatedCard& c, std::ostream& out) {
  Fields f{{"ATQA", spacedHex(c.atqa)},
           {"serial", spacedHex(c.serial)},
           {"UID", spacedHex(c.uid) + "  (" + std::to_string(c.uid.size()) + " bytes)"}};
  if (c.answering == 1) {
    const std::string kind = typeAKind(c.atqa, c.uid);
    if (!kind.empty()) f.emplace_back("kind", kind);
  }
  f.emplace_back("cards answering", std::to_string(c.answering));
  printFields(out, f);
}

struct Exchange {
  Bytes apdu;
  Bytes response;  // as far as the library handed it back
  bool truncated;  // the reply held more than the library copies
  int replyBytes;  // data bytes the reply held
};

struct ApduSession {
  Bytes card;
  std::vector<Exchange> exchanges;
};

json apduJson(const ApduSession& a) {
  json exchanges = json::array();
  for (const Exchange& e : a.exchanges) {
    json one = {{"apdu", hex(e.apdu)}};
    if (e.truncated) {
      one["response"] = hex(e.response);
    } else {
      one.update(apduResponseJson(e.response));
    }
    one["reply_bytes"] = e.replyBytes;
    one["truncated"] = e.truncated;
    exchanges.push_back(std::move(one));
  }
  return {{"card", hex(a.card)}, {"exchanges", std::move(exchanges)}};
}

void renderApdus(const ApduSession& a, std::ostream& out) {
  printFields(out, {{"card", spacedHex(a.card)}});
  for (const Exchange& e : a.exchanges) {
    renderExchange(e.apdu, e.response, !e.truncated, out);
    if (e.truncated) {
      out << "note: the reply holds " << e.replyBytes
          << " bytes; the library hands back only as many bytes as the command has\n";
    }
  }
}

// One MF_TypeATransCOSCmd to the selected card. Empty when the card does
// not take APDUs and `mayRefuse`; throws CallFailed for other failures.
std::optional<Exchange> exchange(Invocation& inv, const Bytes& apdu, bool mayRefuse) {
  const int length = static_cast<int>(apdu.size());
  std::array<std::uint8_t, kTransparentBuffer> response{};
  const int r = inv.library().MF_TypeATransCOSCmd(apdu.data(), length, response.data());
  // The result is the reply's LEN byte, or 5 for no reply, which leaves
  // the buffer as it was.
  if (r == VEXA_RESULT_NO_REPLY && response[kLenAt] != VEXA_RESULT_NO_REPLY) {
    inv.record(Fn::MF_TypeATransCOSCmd, r);
    inv.throwLast();
  }
  // From here on the call's result is the reply's length; what counts is
  // the reader's status, which the reply carries in response[1].
  const int status = static_cast<std::int8_t>(response[kStatusAt]);
  const auto detail =
      status == kReaderStatusFailed ? std::optional(response[kDataAt]) : std::nullopt;
  inv.record(Fn::MF_TypeATransCOSCmd, status, detail);
  if (status != 0) {
    if (mayRefuse && status == kReaderStatusFailed) return std::nullopt;
    inv.throwLast("the reader's status in the reply");
  }
  // LEN counts the status and the data; the library copies as many bytes
  // as the command has, from LEN on.
  const int dataInReply = std::max(r - 1, 0);
  const int dataCopied = std::max(std::min(dataInReply, length - static_cast<int>(kDataAt)), 0);
  const auto from = response.begin() + kDataAt;
  return Exchange{apdu, Bytes(from, from + dataCopied), dataCopied < dataInReply, dataInReply};
}

Output apdus(Invocation& inv, const TypeAValues& v) {
  std::vector<Bytes> commands;
  for (const std::string& text : v.apdus) {
    commands.push_back(parseHex(text, "APDU"));
    checkApduLength(commands.back(), kMostTypeAApdu);
  }
  // The cards to try: the one asked for, or every card in the field until
  // one takes the first APDU.
  std::vector<Bytes> candidates;
  if (!v.serial.empty()) {
    candidates.push_back(parseHex(v.serial, "serial"));
  } else {
    for (const ActivatedCard& c : enumerateTypeA(inv, kMostTypeACards))
      candidates.push_back(c.serial);
    if (candidates.empty()) throw CommandFailed("no Type A card in the field");
  }
  for (const Bytes& card : candidates) {
    selectTypeA(inv, card);
    auto first = exchange(inv, commands.front(), v.serial.empty());
    if (!first) continue;
    ApduSession session{card, {std::move(*first)}};
    for (std::size_t i = 1; i < commands.size(); ++i)
      session.exchanges.push_back(*exchange(inv, commands[i], false));
    return output(std::move(session), apduJson, renderApdus);
  }
  throw CommandFailed("no Type A card in the field takes APDUs");
}

Output halt(Invocation& inv, const TypeAValues& v) {
  // MF_Halt halts whichever card is selected and succeeds when none is:
  // a card is selected first unless an earlier command of this process
  // left one selected.
  std::optional<Bytes> card = inv.state().selectedTypeA;
  if (!card) {
    auto found = activateTypeA(inv, v.idle);
    if (!found) throw CommandFailed("no Type A card in the field");
    card = found->serial;
  }
  inv.require<Fn::MF_Halt>();
  inv.state().selectedTypeA.reset();
  return message("Type A card " + spacedHex(*card) + " is halted", {{"serial", hex(*card)}});
}

}  // namespace

Output oneStepSerial(OneStepSerial serial) {
  return output<OneStepSerial>(
      std::move(serial),
      [](const OneStepSerial& s) -> json {
        return {{"serial", hex(s.serial)}, {"answering", s.answering}, {"halted", s.halted}};
      },
      [](const OneStepSerial& s, std::ostream& out) {
        printFields(out, {{s.label, spacedHex(s.serial)},
                          {"cards answering", std::to_string(s.answering)},
                          {"halted", s.halted ? "yes" : "no"}});
      });
}

json activatedCardJson(const ActivatedCard& card) {
  json out = {{"atqa", hex(card.atqa)},
              {"serial", hex(card.serial)},
              {"uid", hex(card.uid)},
              {"uid_size", card.uid.size()},
              {"answering", card.answering}};
  if (card.answering == 1) {
    const std::string kind = typeAKind(card.atqa, card.uid);
    if (!kind.empty()) out["kind"] = kind;
  }
  return out;
}

void addTypeACommands(CommandTree& tree) {
  auto& v = tree.values<TypeAValues>();
  CLI::App* g = tree.group(&tree.root(), "typea", "ISO/IEC 14443 Type A activation and APDUs");
  g->add_flag("--idle", v.idle, "ask idle cards only (REQA), not halted ones too (WUPA)");
  tree.command(g, "request", "request: the cards' answer (ATQA)", [&v](Invocation& inv) {
    std::array<std::uint8_t, kAtqaSize> atqa{};
    if (inv.call<Fn::MF_Request>(v.idle ? VEXA_MF_REQUEST_IDLE : VEXA_MF_REQUEST_WAKEUP,
                                 atqa.data()) != 0)
      inv.throwLast();
    const std::string request = v.idle ? "REQA" : "WUPA";
    return output<std::pair<std::string, Bytes>>(
        {request, Bytes(atqa.begin(), atqa.end())},
        [](const std::pair<std::string, Bytes>& r) -> json {
          return {{"request", r.first}, {"atqa", hex(r.second)}};
        },
        [](const std::pair<std::string, Bytes>& r, std::ostream& out) {
          printFields(out, {{"request", r.first}, {"ATQA", spacedHex(r.second)}});
        });
  });
  tree.command(g, "activate", "request, anticollision and select of the first card",
               [&v](Invocation& inv) {
                 auto card = activateTypeA(inv, v.idle);
                 if (!card) throw CommandFailed("no Type A card in the field");
                 return output(std::move(*card), activatedCardJson, renderCard);
               });
  auto* select =
      tree.command(g, "select", "select the card with this serial", [&v](Invocation& inv) {
        const Bytes serial = parseHex(v.serial, "serial");
        selectTypeA(inv, serial);
        return message("Type A card " + spacedHex(serial) + " is selected",
                       {{"serial", hex(serial)}});
      });
  addHex(select, "SERIAL", v.serial, "cascade level 1 serial, as activate shows it",
         kTypeASerialSize, "serial")
      ->required();
  tree.command(g, "halt", "halt the selected card (selecting the first one if none is)",
               [&v](Invocation& inv) { return halt(inv, v); });
  auto* serial = tree.command(
      g, "serial", "the first card's serial number in one step", [&v](Invocation& inv) {
        std::uint8_t info = 0;
        std::array<std::uint8_t, kTypeASerialSize> s{};
        inv.require<Fn::MF_Getsnr>(v.idle ? kModeIdleOnly : kModeWakeUp,
                                   v.halt ? kHaltAfter : kLeaveSelected, &info, s.data());
        return oneStepSerial({"serial", Bytes(s.begin(), s.end()), info, v.halt});
      });
  serial->add_flag("--halt", v.halt, "halt the card afterwards");
  auto* apdu = tree.command(g, "apdu", "send APDUs to the card and show the responses",
                            [&v](Invocation& inv) { return apdus(inv, v); });
  addHex(apdu, "APDU", v.apdus, "command APDUs, sent in order")->required();
  addHex(apdu, "--serial", v.serial,
         "the card's 4-byte serial (default: the first card that takes APDUs)", kTypeASerialSize,
         "serial");
}

}  // namespace vexa::cli
