/*
 * Reads and writes the field file, a JSON document with "reader", "cards" and "faults" objects,
 * and loads either such a file or a lone card image. Node wraps each JSON value with its dotted
 * path, so a problem is reported where it is, e.g. "cards[2].uid: expected 7 bytes". fieldFromText
 * and loadFieldFile build into a fresh ReaderState and Field and copy them over only when
 * everything succeeds, so a bad file leaves the reader as it was. Writing goes the other way:
 * cardJson per card, image cards by reference. fieldFilesOf returns the field text together with
 * each card image rebuilt from its card.
 */
#include "field/field_file.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <vexa/card_image/formats.hpp>

#include "cards/cpu_card_a.h"
#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/typeb_card.h"
#include "cards/ultralight.h"
#include "field/card_images.h"

namespace vexa::virtual_reader {
namespace {

using nlohmann::json;

constexpr int kByteMax = 0xFF;
// The block count of an ISO 15693 tag given neither blockCount nor an array of blocks.
constexpr std::size_t kDefaultIso15693Blocks = 28;
constexpr int kJsonIndent = 2;

// The card types of the field file.
struct ClassicTypeName {
  ClassicSize size;
  std::string_view name;
};
// Read by name when loading and by size when saving, so each name and each size appears once.
constexpr ClassicTypeName kClassicTypes[] = {
    {ClassicSize::kMini, "mifare-classic-mini"},
    {ClassicSize::k1K, "mifare-classic-1k"},
    {ClassicSize::k2K, "mifare-classic-2k"},
    {ClassicSize::k4K, "mifare-classic-4k"},
};
struct UltralightTypeName {
  UltralightModel model;
  std::string_view name;
};
constexpr UltralightTypeName kUltralightTypes[] = {
    {UltralightModel::kUltralight, "ultralight"},
    {UltralightModel::kUltralightEv1_11, "ultralight-ev1-11"},
    {UltralightModel::kUltralightEv1_21, "ultralight-ev1-21"},
    {UltralightModel::kNtag213, "ntag213"},
    {UltralightModel::kNtag215, "ntag215"},
    {UltralightModel::kNtag216, "ntag216"},
};
// The card types that are not chosen from a table.
constexpr const char* kTypeCpuA = "iso14443-4a";
constexpr const char* kTypeB = "iso14443b";
constexpr const char* kTypeIso15693 = "iso15693";

// Thrown by Node::fail and caught in fieldFromText, which returns its message as the problem.
struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads one object of the document, naming the place of every problem.
class Node {
 public:
  // Keeps a reference to the value, so the JSON document must outlive every Node made from it.
  Node(const json& value, std::string where) : value_(value), where_(std::move(where)) {}

  [[noreturn]] void fail(const std::string& what) const {
    // The root node has an empty place, so its problems read "top level: ...".
    throw Problem((where_.empty() ? std::string("top level") : where_) + ": " + what);
  }

  const json& value() const { return value_; }
  const std::string& where() const { return where_; }
  bool has(const char* key) const { return value_.contains(key); }
  Node at(const char* key) const {
    // A missing key is reported at the key's own path, e.g. "reader.version: missing".
    if (!has(key)) Node(value_, path(key)).fail("missing");
    return Node(value_.at(key), path(key));
  }

  Bytes bytes(std::size_t minSize, std::size_t maxSize) const {
    if (!value_.is_string()) fail("expected a string of hex digits");
    auto parsed = parseHex(value_.get<std::string>());
    // parseHex gives no value for text that is not hex bytes, and the text is quoted back in the
    // message.
    if (!parsed) fail("not hex digits: \"" + value_.get<std::string>() + "\"");
    if (parsed->size() < minSize || parsed->size() > maxSize) {
      // One size gives "expected 7 bytes"; a range gives "expected 0 to 16 bytes".
      if (minSize == maxSize) fail("expected " + std::to_string(minSize) + " bytes");
      fail("expected " + std::to_string(minSize) + " to " + std::to_string(maxSize) + " bytes");
    }
    return *parsed;
  }
  Bytes bytes(std::size_t size) const { return bytes(size, size); }

  template <std::size_t N>
  std::array<std::uint8_t, N> array() const {
    // Exactly N bytes, so the copy fills the whole array.
    const Bytes b = bytes(N);
    std::array<std::uint8_t, N> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
  }

  std::uint8_t byte() const {
    if (!value_.is_number_integer()) fail("expected a number from 0 to 255");
    const auto v = value_.get<long long>();
    if (v < 0 || v > kByteMax) fail("expected a number from 0 to 255");
    return static_cast<std::uint8_t>(v);
  }

  // A whole number from `lowest` to `highest`.
  std::uint64_t number(std::uint64_t lowest, std::uint64_t highest) const {
    const std::string range =
        "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    // nlohmann marks non-negative integers as unsigned, so a negative number or a fraction is
    // refused before the range check.
    if (!value_.is_number_unsigned()) fail(range);
    const auto v = value_.get<std::uint64_t>();
    if (v < lowest || v > highest) fail(range);
    return v;
  }

  bool boolean() const {
    if (!value_.is_boolean()) fail("expected true or false");
    return value_.get<bool>();
  }

  std::string text() const {
    if (!value_.is_string()) fail("expected a string");
    return value_.get<std::string>();
  }

  void requireObject() const {
    if (!value_.is_object()) fail("expected an object");
  }

  // An object with no key but these: a key it does not know is a mistake
  // (a misspelt key would otherwise be ignored without a word).
  void onlyKeys(std::initializer_list<std::string_view> known) const {
    requireObject();
    for (const auto& [key, item] : value_.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        // The unknown key is reported at its own path, e.g. "reader.adress: unknown key".
        Node(item, path(key)).fail("unknown key");
      }
    }
  }

  std::string path(const std::string& key) const {
    return where_.empty() ? key : where_ + "." + key;
  }

 private:
  const json& value_;
  std::string where_;
};

// Blocks or pages: an array with one hex string per block, or an object
// whose keys are block numbers; absent blocks keep their content.
template <class SetBlock>
void readBlocks(const Node& node, std::size_t blockCount, std::size_t blockSize, SetBlock set) {
  // Every index, from an array or from a key, is checked against blockCount before its bytes are
  // read, and each block must have exactly blockSize bytes.
  auto one = [&](std::size_t index, const Node& item) {
    if (index >= blockCount) item.fail("there are only " + std::to_string(blockCount) + " blocks");
    set(index, item.bytes(blockSize));
  };
  if (node.value().is_array()) {
    // An array that is too long is refused as a whole, before any of its blocks is read.
    if (node.value().size() > blockCount) {
      node.fail("more than " + std::to_string(blockCount) + " blocks");
    }
    for (std::size_t i = 0; i < node.value().size(); ++i) {
      one(i, Node(node.value()[i], node.where() + "[" + std::to_string(i) + "]"));
    }
    return;
  }
  if (!node.value().is_object()) node.fail("expected an array or an object of blocks");
  for (const auto& [key, item] : node.value().items()) {
    std::size_t index = 0;
    // Decimal digits only: "+1", "-1", " 1" and "1a" are refused, while "007" is block 7.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (key.empty() || end != key.data() + key.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
      node.fail("\"" + key + "\" is not a block number");
    }
    // A number too large for any type is past the last block as well.
    if (error == std::errc::result_out_of_range) index = blockCount;
    one(index, Node(item, node.where() + "." + key));
  }
}

std::string_view classicTypeName(ClassicSize size) {
  for (const auto& t : kClassicTypes) {
    if (t.size == size) return t.name;
  }
  // A size or model without a name gives an empty name.
  return {};
}

std::string_view ultralightTypeName(UltralightModel model) {
  for (const auto& t : kUltralightTypes) {
    if (t.model == model) return t.name;
  }
  return {};
}

std::unique_ptr<Card> classicFrom(const Node& node, ClassicSize size) {
  node.onlyKeys({"type", "name", "uid", "atqa", "sak", "blocks"});
  const Node uidNode = node.at("uid");
  // bytes(4, 7) would also take 5 or 6 bytes, hence the check that follows.
  Bytes uid = uidNode.bytes(kSingleUidSize, kDoubleUidSize);
  if (uid.size() != kSingleUidSize && uid.size() != kDoubleUidSize) {
    uidNode.fail("expected 4 or 7 bytes");
  }
  const MifareClassic::Model& model = MifareClassic::model(size);
  // ATQA and SAK left out take the model's values for this size.
  const auto atqa = node.has("atqa") ? node.at("atqa").array<2>() : model.atqa;
  const std::uint8_t sak = node.has("sak") ? node.at("sak").byte() : model.sak;
  auto card = std::make_unique<MifareClassic>(size, std::move(uid), atqa, sak);
  if (node.has("blocks")) {
    // A block given replaces the whole block; blocks not given keep what the card was made with.
    readBlocks(node.at("blocks"), static_cast<std::size_t>(card->blockCount()),
               MifareClassic::kBlockSize, [&](std::size_t i, const Bytes& b) {
                 MifareClassic::Block block{};
                 std::copy(b.begin(), b.end(), block.begin());
                 card->setBlock(static_cast<int>(i), block);
               });
  }
  return card;
}

std::unique_ptr<Card> ultralightFrom(const Node& node, UltralightModel model) {
  node.onlyKeys({"type", "name", "uid", "pages"});
  auto card = std::make_unique<Ultralight>(model, node.at("uid").bytes(kDoubleUidSize));
  if (node.has("pages")) {
    // Pages are written into a copy of the memory and set back once, after all of them are read.
    Bytes memory = card->memory();
    readBlocks(node.at("pages"), static_cast<std::size_t>(card->pageCount()), Ultralight::kPageSize,
               [&](std::size_t i, const Bytes& b) {
                 std::copy(b.begin(), b.end(), memory.begin() + i * Ultralight::kPageSize);
               });
    card->setMemory(memory);
  }
  return card;
}

void readApplet(const Node& node, ApduApplet& applet) {
  constexpr std::size_t kMaxAid = 16;
  constexpr std::size_t kMaxFile = 0x7FFF;
  // An absent key keeps the applet's value; an empty string gives an empty AID or file.
  if (node.has("aid")) applet.aid = node.at("aid").bytes(0, kMaxAid);
  if (node.has("file")) applet.file = node.at("file").bytes(0, kMaxFile);
}

std::unique_ptr<Card> cpuCardFrom(const Node& node) {
  node.onlyKeys({"type", "name", "uid", "atqa", "ats", "aid", "file"});
  constexpr std::size_t kMaxAts = 20;
  // The same 4-or-7-byte rule as for a Classic UID.
  Bytes uid = node.at("uid").bytes(kSingleUidSize, kDoubleUidSize);
  if (uid.size() != kSingleUidSize && uid.size() != kDoubleUidSize) {
    node.at("uid").fail("expected 4 or 7 bytes");
  }
  const auto atqa = node.has("atqa") ? node.at("atqa").array<2>() : CpuCardA::kDefaultAtqa;
  // No ATS, or none given ("", as earlier versions saved it): the card's
  // default one.
  Bytes ats = node.has("ats") ? node.at("ats").bytes(0, kMaxAts) : Bytes{};
  auto card = std::make_unique<CpuCardA>(std::move(uid), atqa, std::move(ats));
  readApplet(node, card->applet);
  return card;
}

std::unique_ptr<Card> typeBFrom(const Node& node) {
  node.onlyKeys(
      {"type", "name", "pupi", "applicationData", "protocolInfo", "idSerial", "aid", "file"});
  auto card = std::make_unique<Iso14443bCard>();
  // Only the PUPI is required; the other fields keep the card's defaults when left out.
  card->pupi = node.at("pupi").array<Iso14443bCard::kPupiSize>();
  if (node.has("applicationData")) {
    card->applicationData = node.at("applicationData").array<Iso14443bCard::kApplicationDataSize>();
  }
  if (node.has("protocolInfo")) {
    card->protocolInfo = node.at("protocolInfo").array<Iso14443bCard::kProtocolInfoSize>();
  }
  if (node.has("idSerial")) {
    card->idSerial = node.at("idSerial").bytes(Iso14443bCard::kIdSerialSize);
  }
  readApplet(node, card->applet);
  return card;
}

// Like Node::number but accepts any integer JSON value, and its message says "a number" rather
// than "a whole number".
std::size_t countIn(const Node& n, std::size_t low, std::size_t high) {
  const std::string range =
      "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
  if (!n.value().is_number_integer()) n.fail(range);
  const auto v = n.value().get<long long>();
  if (v < static_cast<long long>(low) || v > static_cast<long long>(high)) n.fail(range);
  return static_cast<std::size_t>(v);
}

std::unique_ptr<Card> iso15693From(const Node& node) {
  node.onlyKeys({"type", "name", "uid", "blockSize", "blockCount", "blocks", "lockedBlocks", "afi",
                 "dsfid", "afiLocked", "dsfidLocked", "icReference"});
  auto tag = std::make_unique<Iso15693Tag>();
  // The UID is written as it is printed, most significant byte first.
  const Bytes uid = node.at("uid").bytes(iso15693::kUidSize);
  // The tag stores the UID least significant byte first.
  std::reverse_copy(uid.begin(), uid.end(), tag->uid.begin());
  const std::size_t size = node.has("blockSize")
                               ? countIn(node.at("blockSize"), 1, Iso15693Tag::kMaxBlockSize)
                               : Iso15693Tag::kDefaultBlockSize;
  std::size_t count = kDefaultIso15693Blocks;
  if (node.has("blockCount")) {
    count = countIn(node.at("blockCount"), 1, Iso15693Tag::kMaxBlocks);
  } else if (node.has("blocks") && node.at("blocks").value().is_array()) {
    count = std::max<std::size_t>(1, node.at("blocks").value().size());
    if (count > Iso15693Tag::kMaxBlocks) node.at("blocks").fail("more than 256 blocks");
  }
  // The tag is sized before blocks and locks are read, so both are checked against this count.
  tag->format(size, count);
  if (node.has("blocks")) {
    readBlocks(node.at("blocks"), count, size, [&](std::size_t i, const Bytes& b) {
      std::copy(b.begin(), b.end(), tag->blocks[i].begin());
    });
  }
  if (node.has("lockedBlocks")) {
    const Node list = node.at("lockedBlocks");
    if (!list.value().is_array()) list.fail("expected an array of block numbers");
    for (std::size_t i = 0; i < list.value().size(); ++i) {
      const Node item(list.value()[i], list.where() + "[" + std::to_string(i) + "]");
      // Read as a byte, so an index above 255 is refused before it is compared with the block
      // count.
      const std::uint8_t block = item.byte();
      if (block >= count) item.fail("no such block");
      tag->locked[block] = true;
    }
  }
  if (node.has("afi")) tag->afi = node.at("afi").byte();
  if (node.has("dsfid")) tag->dsfid = node.at("dsfid").byte();
  if (node.has("afiLocked")) tag->afiLocked = node.at("afiLocked").boolean();
  if (node.has("dsfidLocked")) tag->dsfidLocked = node.at("dsfidLocked").boolean();
  if (node.has("icReference")) tag->icReference = node.at("icReference").byte();
  return tag;
}

// The kind of card a type name of the field file stands for.
std::optional<CardKind> kindOfTypeName(const std::string& name) {
  for (const auto& t : kClassicTypes) {
    if (name == t.name) return CardKind::kMifareClassic;
  }
  for (const auto& t : kUltralightTypes) {
    if (name == t.name) return CardKind::kUltralight;
  }
  if (name == kTypeIso15693) return CardKind::kIso15693;
  if (name == kTypeCpuA) return CardKind::kCpuTypeA;
  if (name == kTypeB) return CardKind::kTypeB;
  return std::nullopt;
}

// A card whose memory is a card-image file, named relative to the field
// file; its type, if given, must be the image's (and tells the kind of
// card where the image's content leaves it open).
std::unique_ptr<Card> imageCardFrom(const Node& node, const FieldFileContext& context) {
  node.onlyKeys({"type", "name", "image"});
  const Node imageNode = node.at("image");
  const std::string reference = imageNode.text();
  std::optional<CardKind> kind;
  if (node.has("type")) {
    kind = kindOfTypeName(node.at("type").text());
    if (!kind) node.at("type").fail("unknown card type \"" + node.at("type").text() + "\"");
  }
  std::unique_ptr<Card> card;
  try {
    card = cardFromImageFile(context.directory / reference, reference, kind);
  } catch (const ImageProblem& p) {
    // The image's problem is reported at the image key's path, in front of the image's own
    // message.
    imageNode.fail(p.what());
  }
  // The kind only narrows the image read; the full type name must also match, so
  // "mifare-classic-1k" naming a 4K image is refused here.
  if (node.has("type") && node.at("type").text() != typeNameOf(*card)) {
    node.at("type").fail("the image holds a " + typeNameOf(*card));
  }
  return card;
}

std::unique_ptr<Card> cardFrom(const Node& node, const FieldFileContext& context) {
  node.requireObject();
  // With an "image" key the card comes from the image, and the type, if given, only checks it.
  if (node.has("image")) {
    auto card = imageCardFrom(node, context);
    if (node.has("name")) card->name = node.at("name").text();
    return card;
  }
  const std::string type = node.at("type").text();
  std::unique_ptr<Card> card;
  // Every table and name is compared; the names differ, so at most one of them makes the card.
  for (const auto& t : kClassicTypes) {
    if (type == t.name) card = classicFrom(node, t.size);
  }
  for (const auto& t : kUltralightTypes) {
    if (type == t.name) card = ultralightFrom(node, t.model);
  }
  if (type == kTypeCpuA) {
    card = cpuCardFrom(node);
  } else if (type == kTypeB) {
    card = typeBFrom(node);
  } else if (type == kTypeIso15693) {
    card = iso15693From(node);
  }
  // No type matched, and every builder that did run has returned a card.
  if (!card) node.at("type").fail("unknown card type \"" + type + "\"");
  if (node.has("name")) card->name = node.at("name").text();
  return card;
}

// The faults of the field file's "faults" object.
constexpr const char* kFaultsKey = "faults";

std::uint8_t commandCodeNamed(const Node& node) {
  const std::string name = node.text();
  if (const auto code = VirtualReader::commandCodeOf(name)) return *code;
  // fail throws, so no value is returned on this path.
  node.fail("no command of the reader is called \"" + name + "\"");
}

Faults faultsFrom(const Node& node) {
  node.onlyKeys({"replyDelayMs", "dropReplies", "cardLeaves"});
  Faults f;
  if (node.has("replyDelayMs")) {
    // The range is checked against Faults::kMostReplyDelayMs before the narrowing cast.
    f.replyDelayMs =
        static_cast<std::uint32_t>(node.at("replyDelayMs").number(0, Faults::kMostReplyDelayMs));
  }
  if (node.has("dropReplies")) {
    const Node drop = node.at("dropReplies");
    drop.onlyKeys({"share", "seed"});
    const Node share = drop.at("share");
    // Any JSON number from 0 to 1 is accepted, whole or not, e.g. 0.25.
    if (!share.value().is_number() || share.value().get<double>() < 0 ||
        share.value().get<double>() > 1) {
      share.fail("expected a number from 0 to 1");
    }
    f.dropShare = share.value().get<double>();
    // Without a seed, the seed keeps the value Faults starts with.
    if (drop.has("seed")) f.dropSeed = drop.at("seed").number(0, UINT64_MAX);
  }
  if (node.has("cardLeaves")) {
    const Node leaves = node.at("cardLeaves");
    leaves.onlyKeys({"uid", "afterExchanges", "afterCommand"});
    Faults::CardLeaves c;
    // One to eight bytes, kept as hex text.
    c.uid = toHex(leaves.at("uid").bytes(1, kDoubleUidSize + 1));
    if (leaves.has("afterExchanges")) {
      c.afterExchanges =
          static_cast<std::uint32_t>(leaves.at("afterExchanges").number(0, UINT32_MAX));
    }
    if (leaves.has("afterCommand")) c.afterCommand = commandCodeNamed(leaves.at("afterCommand"));
    // A leaving card needs at least one trigger.
    if (!c.afterExchanges && !c.afterCommand)
      leaves.fail("expected afterExchanges or afterCommand");
    f.cardLeaves = std::move(c);
  }
  return f;
}

// Only faults that are set are written: a zero delay, a share of 0 and no leaving card leave their
// keys out. The seed is written whenever a share is.
json faultsJson(const Faults& f) {
  json out = json::object();
  if (f.replyDelayMs != 0) out["replyDelayMs"] = f.replyDelayMs;
  if (f.dropShare > 0) out["dropReplies"] = {{"share", f.dropShare}, {"seed", f.dropSeed}};
  if (f.cardLeaves) {
    json c = {{"uid", f.cardLeaves->uid}};
    if (f.cardLeaves->afterExchanges) c["afterExchanges"] = *f.cardLeaves->afterExchanges;
    if (f.cardLeaves->afterCommand) {
      c["afterCommand"] = VirtualReader::commandName(*f.cardLeaves->afterCommand);
    }
    out["cardLeaves"] = std::move(c);
  }
  return out;
}

void readerFrom(const Node& node, ReaderState& reader) {
  node.onlyKeys({"address", "speedCode", "serialNumber", "userInfo", "version"});
  if (node.has("address")) reader.address = node.at("address").byte();
  if (node.has("speedCode")) reader.speedCode = node.at("speedCode").byte();
  if (node.has("serialNumber")) {
    reader.serialNumber = node.at("serialNumber").array<ReaderState::kSerialSize>();
  }
  if (node.has("userInfo")) {
    const Bytes info = node.at("userInfo").bytes(0, ReaderState::kUserInfoSize);
    // Shorter user info is padded with zeros; e.g. "0102" gives 01 02 followed by zeros.
    reader.userInfo.fill(0);
    std::copy(info.begin(), info.end(), reader.userInfo.begin());
  }
  if (node.has("version")) reader.version = node.at("version").text();
}

std::string hexOf(ByteView b) { return toHex(b); }

// Cuts the memory into blockSize pieces, one hex string each, the form readBlocks reads back as an
// array.
json blocksJson(ByteView memory, std::size_t blockSize) {
  json out = json::array();
  for (std::size_t at = 0; at < memory.size(); at += blockSize) {
    out.push_back(hexOf(memory.subspan(at, blockSize)));
  }
  return out;
}

void putApplet(json& out, const ApduApplet& applet) {
  out["aid"] = hexOf(applet.aid);
  out["file"] = hexOf(applet.file);
}

json cardJson(const Card& card) {
  json out;
  // A card from an image is written as its type, its reference and its name only; its memory goes
  // to the image file instead.
  if (const auto reference = imageReferenceOf(card)) {
    out["type"] = typeNameOf(card);
    out["image"] = *reference;
    if (!card.name.empty()) out["name"] = card.name;
    return out;
  }
  switch (card.kind()) {
    case CardKind::kMifareClassic: {
      const auto& c = static_cast<const MifareClassic&>(card);
      out["type"] = classicTypeName(c.size());
      out["uid"] = hexOf(c.uid());
      out["atqa"] = hexOf(c.atqa());
      out["sak"] = c.sak();
      json blocks = json::array();
      for (const auto& b : c.blocks()) blocks.push_back(hexOf(b));
      out["blocks"] = std::move(blocks);
      break;
    }
    case CardKind::kUltralight: {
      const auto& c = static_cast<const Ultralight&>(card);
      out["type"] = ultralightTypeName(c.model());
      out["uid"] = hexOf(c.uid());
      out["pages"] = blocksJson(c.memory(), Ultralight::kPageSize);
      break;
    }
    case CardKind::kCpuTypeA: {
      const auto& c = static_cast<const CpuCardA&>(card);
      out["type"] = kTypeCpuA;
      out["uid"] = hexOf(c.uid());
      out["atqa"] = hexOf(c.atqa());
      out["ats"] = hexOf(c.ats());
      putApplet(out, c.applet);
      break;
    }
    case CardKind::kTypeB: {
      const auto& c = static_cast<const Iso14443bCard&>(card);
      out["type"] = kTypeB;
      out["pupi"] = hexOf(c.pupi);
      out["applicationData"] = hexOf(c.applicationData);
      out["protocolInfo"] = hexOf(c.protocolInfo);
      if (!c.idSerial.empty()) out["idSerial"] = hexOf(c.idSerial);
      putApplet(out, c.applet);
      break;
    }
    case CardKind::kIso15693: {
      const auto& t = static_cast<const Iso15693Tag&>(card);
      out["type"] = kTypeIso15693;
      Bytes printed(t.uid.rbegin(), t.uid.rend());
      out["uid"] = hexOf(printed);
      out["dsfid"] = t.dsfid;
      out["afi"] = t.afi;
      out["dsfidLocked"] = t.dsfidLocked;
      out["afiLocked"] = t.afiLocked;
      out["icReference"] = t.icReference;
      out["blockSize"] = t.blockSize;
      json blocks = json::array();
      json locked = json::array();
      for (std::size_t i = 0; i < t.blocks.size(); ++i) {
        blocks.push_back(hexOf(t.blocks[i]));
        // Locks are written as a list of block numbers, the form lockedBlocks reads.
        if (t.locked[i]) locked.push_back(i);
      }
      out["blocks"] = std::move(blocks);
      out["lockedBlocks"] = std::move(locked);
      break;
    }
  }
  if (!card.name.empty()) out["name"] = card.name;
  return out;
}

}  // namespace

// Gives the field file's type name for the card, the same names cardFrom reads.
std::string typeNameOf(const Card& card) {
  switch (card.kind()) {
    case CardKind::kMifareClassic:
      return std::string(classicTypeName(static_cast<const MifareClassic&>(card).size()));
    case CardKind::kUltralight:
      return std::string(ultralightTypeName(static_cast<const Ultralight&>(card).model()));
    case CardKind::kCpuTypeA:
      return kTypeCpuA;
    case CardKind::kTypeB:
      return kTypeB;
    case CardKind::kIso15693:
      return kTypeIso15693;
  }
  return {};
}

std::string cardEntryText(const Card& card) {
  // The card's JSON, followed by its image text when it has an image, so a change in an image
  // card's memory changes the text too.
  std::string text = cardJson(card).dump();
  // A card from an image is named by its file: its memory is the file's.
  if (const auto image = imageFileOf(card)) text += image->second;
  return text;
}

std::optional<std::string> fieldFromText(const std::string& text, ReaderState& reader, Field& field,
                                         const FieldFileContext& context) {
  json document;
  try {
    // Throws json::exception for malformed text or a number too large for any type, and both are
    // reported here.
    document = json::parse(text);
  } catch (const json::exception& e) {
    // parse_error, and out_of_range for a number too large for any type
    return std::string("not valid JSON: ") + e.what();
  }
  try {
    const Node root(document, "");
    root.onlyKeys({"reader", "cards", kFaultsKey});
    // Built into copies; reader and field are replaced only after the whole document has been
    // read.
    ReaderState newReader = reader;
    Field newField;
    if (root.has("reader")) readerFrom(root.at("reader"), newReader);
    // A document without faults clears the reader's faults rather than keeping them.
    newReader.faults = root.has(kFaultsKey) ? faultsFrom(root.at(kFaultsKey)) : Faults{};
    if (root.has("cards")) {
      const Node cards = root.at("cards");
      if (!cards.value().is_array()) cards.fail("expected an array of cards");
      for (std::size_t i = 0; i < cards.value().size(); ++i) {
        newField.cards.push_back(
            cardFrom(Node(cards.value()[i], "cards[" + std::to_string(i) + "]"), context));
      }
    }
    reader = newReader;
    field.cards = std::move(newField.cards);
    // A field read from a field file is never saved as a lone image.
    field.isCardImage = false;
  } catch (const Problem& p) {
    return std::string(p.what());
  } catch (const json::exception& e) {
    // Other JSON errors raised while reading values also become the returned problem.
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string fieldToText(const ReaderState& reader, const Field& field) {
  json root;
  root["reader"] = {{"address", reader.address},
                    {"speedCode", reader.speedCode},
                    {"serialNumber", hexOf(reader.serialNumber)},
                    {"userInfo", hexOf(reader.userInfo)},
                    {"version", reader.version}};
  json cards = json::array();
  for (const auto& card : field.cards) cards.push_back(cardJson(*card));
  root["cards"] = std::move(cards);
  if (reader.faults.any()) root[kFaultsKey] = faultsJson(reader.faults);
  return root.dump(kJsonIndent) + "\n";
}

std::optional<std::string> loadFieldFile(const std::filesystem::path& file,
                                         const std::string& content, ReaderState& reader,
                                         Field& field) {
  ReaderState newReader = reader;
  Field newField;
  if (!isCardImage(content, file)) {
    // Image references in the field file are resolved against the file's own directory.
    FieldFileContext context{file.parent_path()};
    if (auto problem = fieldFromText(content, newReader, newField, context)) return problem;
  } else {
    try {
      // The whole file becomes one card, whose reference is the file's name.
      newField.cards.push_back(cardFromImage(content, file, file.filename().string()));
      newField.isCardImage = true;
    } catch (const ImageProblem& p) {
      return std::string(p.what());
    }
  }
  // What loads must save: an image its own format cannot write back is no
  // field to work on.
  try {
    // Makes everything that would be saved, discarding the result, so a field whose images cannot
    // be written back is refused before anything is replaced.
    fieldFilesOf(newReader, newField);
  } catch (const card_image::Error& e) {
    return std::string(e.what());
  }
  reader = newReader;
  field.cards = std::move(newField.cards);
  field.isCardImage = newField.isCardImage;
  return std::nullopt;
}

FieldFiles fieldFilesOf(const ReaderState& reader, const Field& field) {
  FieldFiles files;
  // A field that is a lone card image gets no field text, only its image.
  if (!field.isCardImage) files.fieldText = fieldToText(reader, field);
  for (const auto& card : field.cards) {
    if (auto image = imageFileOf(*card)) files.images.push_back(std::move(*image));
  }
  return files;
}

}  // namespace vexa::virtual_reader
