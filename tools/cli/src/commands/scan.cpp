// Everything in the field, family by family. A family whose calls fail for
// another reason than an empty field is reported and the scan goes on; the
// scan then ends unsuccessfully. --wait polls until a card answers, and
// --loop keeps scanning and shows each card as it arrives.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "cards.h"
#include "commands/commands.h"
#include "procedures/iso15693.h"
#include "procedures/typea_activation.h"

namespace vexa::cli {
namespace {

// The pause between scans in both --wait and --loop.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

struct ScanValues {
  bool wait = false;
  bool loop = false;
  double timeout = 0;  // seconds; 0: no end
};

// ultralight is set once the Ultralight request's UID is known to equal this card's UID.
struct TypeAFound {
  ActivatedCard card;
  bool ultralight;
};

struct TypeBFound {
  Bytes atqb;
  // Present only when the identity-card serial request succeeded.
  std::optional<Bytes> idSerial;
};

struct Iso15693Found {
  InventoriedTag tag;
  // Empty when systemInfo returned no system information for the tag.
  std::optional<SystemInfo> info;
};

// One family's part of a scan: what it found, or why it could not look.
template <typename T>
struct Part {
  // probe clears found whenever it sets error, so a family has either a list or an error, never
  // both.
  std::vector<T> found;
  std::optional<std::string> error;
};

struct Scan {
  Part<TypeAFound> typeA;
  // Set only when the Ultralight wake-up request found a card.
  std::optional<Bytes> ultralightUid;
  Part<TypeBFound> typeB;
  Part<Iso15693Found> iso15693;

  std::size_t cards() const {
    return typeA.found.size() + typeB.found.size() + iso15693.found.size();
  }
  // Checks the families in scan order and returns only the first error: if Type B and ISO/IEC
  // 15693 both fail, only "Type B: ..." is returned.
  std::optional<std::string> firstError() const {
    if (typeA.error) return "Type A: " + *typeA.error;
    if (typeB.error) return "Type B: " + *typeB.error;
    if (iso15693.error) return "ISO/IEC 15693: " + *iso15693.error;
    return std::nullopt;
  }
};

// Ultralight wins. Otherwise a kind is worked out only when exactly one card answered, and the
// empty string makes the JSON leave kind out.
std::string kindOf(const TypeAFound& f) {
  if (f.ultralight) return "MIFARE Ultralight";
  return f.card.answering == 1 ? typeAKind(f.card.atqa, f.card.uid) : std::string();
}

// An empty field on the Ultralight request ends the family without error and leaves ultralightUid
// unset; any other failure is thrown for probe to catch. A match marks the Type A card with the
// same UID.
void scanTypeA(Invocation& inv, Scan& scan) {
  for (ActivatedCard& c : enumerateTypeA(inv, kMostTypeACards))
    scan.typeA.found.push_back({std::move(c), false});
  // The Ultralight answers with its whole 7-byte UID in one step.
  std::array<std::uint8_t, kUltralightUidSize> ul{};
  if (inv.call<Fn::UL_Request>(kModeWakeUp, ul.data()) != 0) {
    if (inv.lastFoundNoCard()) return;
    inv.throwLast();
  }
  scan.ultralightUid = Bytes(ul.begin(), ul.end());
  for (TypeAFound& f : scan.typeA.found) f.ultralight = f.card.uid == *scan.ultralightUid;
}

// Only an empty field is ignored. A card that answers is kept even when the identity-serial
// request fails with a detail, which counts as a refusal.
void scanTypeB(Invocation& inv, Scan& scan) {
  Bytes atqb;
  try {
    atqb = requestTypeB(inv);
  } catch (const CallFailed&) {
    if (inv.lastFoundNoCard()) return;
    throw;
  }
  TypeBFound card{atqb, std::nullopt};
  std::uint8_t info = 0;
  std::array<std::uint8_t, kIdSerialSize> idSerial{};
  if (inv.call<Fn::TYPEB_SFZSNR>(kModeWakeUp, kLeaveSelected, &info, idSerial.data()) == 0) {
    card.idSerial = Bytes(idSerial.begin(), idSerial.end());
  } else if (inv.lastDetail() == std::nullopt) {
    inv.throwLast();  // no reply at all; a refusal means it is not an identity card
  }
  scan.typeB.found.push_back(std::move(card));
}

void scanIso15693(Invocation& inv, Scan& scan) {
  for (InventoriedTag& tag : inventory(inv)) {
    // One system-information request per inventoried tag, in inventory order.
    Iso15693Found found{std::move(tag), std::nullopt};
    found.info = systemInfo(inv, found.tag.uid);
    scan.iso15693.found.push_back(std::move(found));
  }
}

// Catches only CommandFailed. It clears what the family found before failing, so a family never
// reports a partial list, and keeps the explained error.
template <typename T>
void probe(Invocation& inv, Scan& scan, Part<T>& part, void (*look)(Invocation&, Scan&)) {
  try {
    look(inv, scan);
  } catch (const CommandFailed& e) {
    part.found.clear();
    part.error = inv.explain(e);
  }
}

// Families are scanned in a fixed order, A, B, then ISO/IEC 15693, and a failure in one does not
// stop the others.
Scan scanOnce(Invocation& inv) {
  Scan scan;
  probe(inv, scan, scan.typeA, scanTypeA);
  probe(inv, scan, scan.typeB, scanTypeB);
  probe(inv, scan, scan.iso15693, scanIso15693);
  return scan;
}

// ---- JSON ----

json typeAJson(const TypeAFound& f) {
  json c = activatedCardJson(f.card);
  c["ultralight"] = f.ultralight;
  if (const std::string kind = kindOf(f); !kind.empty()) c["kind"] = kind;
  return c;
}

json typeBJson(const TypeBFound& f) {
  json c = atqbJson(f.atqb);
  if (f.idSerial) c["id_serial"] = hex(*f.idSerial);
  return c;
}

json iso15693Json(const Iso15693Found& f) {
  json t = {{"uid", hex(f.tag.uid)}, {"dsfid", f.tag.dsfid}};
  if (f.info) t["system_info"] = systemInfoJson(*f.info);
  return t;
}

template <typename T>
json partJson(const Part<T>& part, const char* listKey, json (*one)(const T&)) {
  json out = json::object();
  if (part.error) {
    out["error"] = *part.error;
    return out;
  }
  json list = json::array();
  for (const T& f : part.found) list.push_back(one(f));
  out[listKey] = std::move(list);
  return out;
}

json scanJson(const Scan& s) {
  json a = partJson(s.typeA, "cards", typeAJson);
  // Added to the Type A object whenever the Ultralight request found a card.
  if (s.ultralightUid) a["ultralight_uid"] = hex(*s.ultralightUid);
  return {{"type_a", std::move(a)},
          {"type_b", partJson(s.typeB, "cards", typeBJson)},
          {"iso15693", partJson(s.iso15693, "tags", iso15693Json)}};
}

// ---- text ----

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Returns true only when there are cards to list, so the caller prints a table only then. A failed
// family gets a "not scanned" line instead.
template <typename T>
bool titled(std::ostream& out, const char* title, const Part<T>& part, const char* one,
            const char* many) {
  if (part.error) {
    out << title << ": not scanned: " << *part.error << '\n';
    return false;
  }
  out << title << ": " << counted(part.found.size(), one, many) << '\n';
  return !part.found.empty();
}

std::string optionalByte(const std::optional<std::uint8_t>& b) { return b ? hexByte(*b) : "-"; }
std::string optionalNumber(const std::optional<int>& n) { return n ? std::to_string(*n) : "-"; }

void renderScan(const Scan& s, std::ostream& out) {
  if (titled(out, "Type A", s.typeA, "card", "cards")) {
    Table t({{"UID"}, {"size", Align::kRight}, {"ATQA"}, {"kind"}});
    for (const TypeAFound& f : s.typeA.found) {
      t.row({spacedHex(f.card.uid), std::to_string(f.card.uid.size()), spacedHex(f.card.atqa),
             kindOf(f)});
    }
    t.print(out, "  ");
  }
  if (titled(out, "Type B", s.typeB, "card", "cards")) {
    for (const TypeBFound& f : s.typeB.found) {
      Fields fields = atqbFields(f.atqb);
      if (f.idSerial) fields.emplace_back("identity serial", spacedHex(*f.idSerial));
      printFields(out, fields, "  ");
    }
  }
  if (titled(out, "ISO/IEC 15693", s.iso15693, "tag", "tags")) {
    Table t({{"UID"},
             {"DSFID"},
             {"AFI"},
             {"blocks", Align::kRight},
             {"block size", Align::kRight},
             {"IC reference"}});
    for (const Iso15693Found& f : s.iso15693.found) {
      // A tag without system information uses a default SystemInfo, whose empty fields all print
      // as "-".
      const SystemInfo info = f.info.value_or(SystemInfo{});
      t.row({spacedHex(f.tag.uid), hexByte(f.tag.dsfid), optionalByte(info.afi),
             optionalNumber(info.blocks), optionalNumber(info.blockSize),
             optionalByte(info.icReference)});
    }
    t.print(out, "  ");
  }
}

// ---- waiting and looping ----

std::atomic<bool> interrupted{false};

// Only sets the atomic flag; loopScans checks it between scans.
extern "C" void onInterrupt(int) { interrupted = true; }

using Clock = std::chrono::steady_clock;

struct Deadline {
  std::optional<Clock::time_point> at;
  // A timeout of zero or less sets no time point, so passed never becomes true; 2.5 gives now plus
  // 2.5 seconds.
  explicit Deadline(double seconds) {
    if (seconds > 0)
      at = Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  bool passed() const { return at && Clock::now() >= *at; }
};

std::string secondsText(double seconds) {
  std::ostringstream s;
  s << seconds;
  // Prints "1 second" or "2.5 seconds".
  return s.str() + (seconds == 1 ? " second" : " seconds");
}

// Returns on the first scan that finds a card or has an error, passing that error on as the
// failure. The deadline is checked only after an empty scan, so at least one scan always runs.
Output waitForCard(Invocation& inv, const ScanValues& v) {
  const Deadline deadline(v.timeout);
  while (true) {
    Scan s = scanOnce(inv);
    if (s.cards() > 0 || s.firstError()) {
      inv.endProgress();
      const auto error = s.firstError();
      Output out = output(std::move(s), scanJson, renderScan);
      out.failure = error;
      return out;
    }
    if (deadline.passed()) throw CommandFailed("no card answered within " + secondsText(v.timeout));
    inv.progress("waiting for a card...");
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A card's identity across scans: its family and UID.
std::set<std::string> identities(const Scan& s) {
  std::set<std::string> ids;
  for (const TypeAFound& f : s.typeA.found) ids.insert("A" + hex(f.card.uid));
  for (const TypeBFound& f : s.typeB.found) ids.insert("B" + hex(f.atqb));
  for (const Iso15693Found& f : s.iso15693.found) ids.insert("V" + hex(f.tag.uid));
  return ids;
}

// Shows each card of `s` whose identity is not in `before`.
void announceArrivals(Invocation& inv, const Scan& s, const std::set<std::string>& before) {
  auto announce = [&](const std::string& id, json card, const std::string& line) {
    // Cards already present in the previous scan are skipped, so a card that leaves and comes back
    // is announced again.
    if (before.count(id)) return;
    inv.endProgress();
    inv.emit({{"event", "arrived"}, {"card", std::move(card)}},
             [line](std::ostream& out) { out << line << '\n'; });
  };
  for (const TypeAFound& f : s.typeA.found) {
    json card = typeAJson(f);
    card["family"] = "type_a";
    const std::string kind = kindOf(f);
    announce("A" + hex(f.card.uid), std::move(card),
             "Type A  " + spacedHex(f.card.uid) + (kind.empty() ? "" : "  " + kind));
  }
  for (const TypeBFound& f : s.typeB.found) {
    json card = typeBJson(f);
    card["family"] = "type_b";
    const auto parsed = parseAtqb(f.atqb);
    announce("B" + hex(f.atqb), std::move(card),
             "Type B  " + spacedHex(parsed ? parsed->pupi : f.atqb) +
                 (f.idSerial ? "  identity serial " + spacedHex(*f.idSerial) : ""));
  }
  for (const Iso15693Found& f : s.iso15693.found) {
    json card = iso15693Json(f);
    card["family"] = "iso15693";
    announce("V" + hex(f.tag.uid), std::move(card), "ISO/IEC 15693  " + spacedHex(f.tag.uid));
  }
}

// present holds the previous scan's identities and seen collects every identity met. A card that
// arrives, leaves and returns is announced twice but counted once. A family error ends the loop by
// throwing, after the previous SIGINT handler is put back.
Output loopScans(Invocation& inv, const ScanValues& v) {
  const Deadline deadline(v.timeout);
  // Cleared first so that an interrupt left over from before does not end this loop at once.
  interrupted = false;
  const auto previous = std::signal(SIGINT, onInterrupt);
  std::set<std::string> present, seen;
  while (!interrupted && !deadline.passed()) {
    const Scan s = scanOnce(inv);
    if (const auto error = s.firstError()) {
      std::signal(SIGINT, previous);
      throw CommandFailed(*error);
    }
    announceArrivals(inv, s, present);
    present = identities(s);
    seen.insert(present.begin(), present.end());
    inv.progress("scanning... (Ctrl-C ends)");
    std::this_thread::sleep_for(kPollInterval);
  }
  std::signal(SIGINT, previous);
  inv.endProgress();
  return message(counted(seen.size(), "card", "cards") + " seen", {{"seen", seen.size()}});
}

}  // namespace

void addScanCommand(CommandTree& tree) {
  auto& v = tree.values<ScanValues>();
  CLI::App* c = tree.command(&tree.root(), "scan", "everything in the field, by family",
                             [&v](Invocation& inv) -> Output {
                               // --loop takes precedence when both --loop and --wait are given;
                               // with neither, a single scan is reported, with its first error as
                               // the failure.
                               if (v.loop) return loopScans(inv, v);
                               if (v.wait) return waitForCard(inv, v);
                               Scan s = scanOnce(inv);
                               const auto error = s.firstError();
                               Output out = output(std::move(s), scanJson, renderScan);
                               out.failure = error;
                               return out;
                             });
  c->add_flag("-w,--wait", v.wait, "poll until a card of any family answers");
  c->add_flag("-l,--loop", v.loop,
              "keep scanning and show each card as it arrives, until interrupted");
  addTimeout(c, v.timeout, "with --wait: give up after this long (exit 1); with --loop: stop then");
}

}  // namespace vexa::cli
