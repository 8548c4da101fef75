// MIFARE Classic: blocks, the whole card, value blocks. Every call gets a
// fresh copy of the key: the library puts the card's serial number over
// key[0..3] after MF_Read, MF_Write and the value functions.
#include <algorithm>
#include <array>
#include <limits>
#include <vexa/card_image/trailer_check.hpp>

#include "cards.h"
#include "commands/commands.h"
#include "table.h"

namespace vexa::cli {
namespace {

namespace ci = vexa::card_image;
using Key = std::array<std::uint8_t, kClassicKeySize>;
constexpr int kRestoreFields = 2 + kClassicKeySize;  // from, to, key
constexpr std::size_t kRestoreBuffer = 128;
constexpr int kAccessBitsAt = 6;
constexpr int kAccessBitsSize = 4;
constexpr const char* kDefaultKey = "FFFFFFFFFFFF";

struct ClassicValues {
  std::string key = kDefaultKey;
  std::string keyType = "A";
  std::string card = "1k";
  int block = 0;
  int to = 0;
  int count = 1;
  std::string data;
  bool trailer = false;
  bool yes = false;
  std::int32_t value = 0;
};

struct ClassicKey {
  std::uint8_t mode;
  Key bytes;
  char name;  // 'A' or 'B'
};

struct Target {
  ClassicKey key;
  const ClassicLayout* layout;
};

Target targetOf(const ClassicValues& v) {
  ClassicKey key{};
  const Bytes bytes = parseHex(v.key, "key");
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  key.name = static_cast<char>(std::toupper(static_cast<unsigned char>(v.keyType[0])));
  key.mode = key.name == 'A' ? kKeyModeA : kKeyModeB;
  return Target{key, &classicLayout(v.card)};
}

void checkBlock(const ClassicLayout& layout, int block, const char* what = "block") {
  if (block < 0 || block >= layout.blocks) {
    throw UsageError(std::string(what) + " " + std::to_string(block) + " is out of range for a " +
                     std::string(layout.name) + " card (0 to " + std::to_string(layout.blocks - 1) +
                     ")");
  }
}

void checkValueBlock(const ClassicLayout& layout, int block) {
  checkBlock(layout, block);
  if (block == kManufacturerBlock)
    throw UsageError("block 0 is the manufacturer block, not a value block");
  if (layout.isTrailer(block)) {
    throw UsageError("block " + std::to_string(block) + " is the trailer of sector " +
                     std::to_string(layout.sectorOf(block)) + ", not a value block");
  }
}

std::string kindOf(const ClassicLayout& layout, int block, ByteView data) {
  if (block == kManufacturerBlock) return "manufacturer";
  if (layout.isTrailer(block)) return "trailer";
  if (decodeValueBlock(data)) return "value";
  return "data";
}

ByteView blockIn(const Bytes& data, int index) {
  return ByteView(data).subspan(static_cast<std::size_t>(index * kClassicBlockSize),
                                kClassicBlockSize);
}

json blockJson(const ClassicLayout& layout, int block, ByteView data) {
  json b = {{"block", block},
            {"sector", layout.sectorOf(block)},
            {"kind", kindOf(layout, block, data)},
            {"data", hex(data)}};
  if (const auto v = decodeValueBlock(data)) b["value"] = v->value;
  if (layout.isTrailer(block)) b["access_bits"] = hex(data.subspan(kAccessBitsAt, kAccessBitsSize));
  return b;
}

std::vector<std::string> blockRow(const ClassicLayout& layout, int block, ByteView data) {
  std::string kind = kindOf(layout, block, data);
  if (const auto v = decodeValueBlock(data)) kind += " " + std::to_string(v->value);
  return {std::to_string(block), std::to_string(layout.sectorOf(block)), spacedHex(data),
          printable(data), kind};
}

// Blocks read in one go: `data` holds 16 bytes per block from `first` on.
struct Blocks {
  Bytes serial;
  char keyName;
  const ClassicLayout* layout;
  int first;
  Bytes data;
};

json blocksJson(const Blocks& b) {
  json list = json::array();
  for (int i = 0; i * kClassicBlockSize < static_cast<int>(b.data.size()); ++i)
    list.push_back(blockJson(*b.layout, b.first + i, blockIn(b.data, i)));
  return {
      {"serial", hex(b.serial)}, {"key", std::string(1, b.keyName)}, {"blocks", std::move(list)}};
}

void renderBlocks(const Blocks& b, std::ostream& out) {
  printFields(out, {{"card serial", spacedHex(b.serial)}});
  Table table({{"block", Align::kRight}, {"sector", Align::kRight}, {"data"}, {"ASCII"}, {"kind"}});
  for (int i = 0; i * kClassicBlockSize < static_cast<int>(b.data.size()); ++i)
    table.row(blockRow(*b.layout, b.first + i, blockIn(b.data, i)));
  table.print(out);
}

// One MF_Read: the result, and on success the serial and the data.
struct ReadOutcome {
  int result;
  Bytes serial;
  Bytes data;
};

ReadOutcome readBlocks(Invocation& inv, const ClassicKey& key, int block, int count) {
  Key k = key.bytes;
  Bytes data(static_cast<std::size_t>(count * kClassicBlockSize), 0);
  const int r = inv.call<Fn::MF_Read>(key.mode, static_cast<std::uint8_t>(block),
                                      static_cast<std::uint8_t>(count), k.data(), data.data());
  if (r != 0) return {r, {}, {}};
  return {r, Bytes(k.begin(), k.begin() + kClassicSerialSize), std::move(data)};
}

Output read(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkBlock(*t.layout, v.block);
  checkBlock(*t.layout, v.block + v.count - 1, "last block");
  ReadOutcome o = readBlocks(inv, t.key, v.block, v.count);
  if (o.result != 0) inv.throwLast();
  return output(Blocks{o.serial, t.key.name, t.layout, v.block, std::move(o.data)}, blocksJson,
                renderBlocks);
}

// Refuses a trailer whose access bytes would lock its sector for good, and
// one whose access conditions could never be changed again unless `yes`.
void checkTrailerAccess(const std::string& trailer, ByteView block, bool yes) {
  const auto check = ci::check_trailer_access(std::span<const std::uint8_t, ci::kAccessSize>(
      block.data() + ci::kAccessOffset, ci::kAccessSize));
  if (check.risk == ci::TrailerRisk::kMalformed)
    throw UsageError(trailer + ": its " + check.reason + "; not written");
  if (check.risk == ci::TrailerRisk::kIrreversible && !yes)
    throw UsageError(trailer + ": its " + check.reason + ": add --yes to write it");
}

Output write(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  const Bytes data = parseHex(v.data, "data");
  checkBlock(*t.layout, v.block);
  if (data.empty() || data.size() % kClassicBlockSize != 0) {
    throw UsageError("data must be whole 16-byte blocks (32 hex digits each), got " +
                     std::to_string(data.size()) + " bytes");
  }
  const int count = static_cast<int>(data.size() / kClassicBlockSize);
  if (count > kMostBlocksPerCall) {
    throw UsageError("at most " + std::to_string(kMostBlocksPerCall) + " blocks per write, got " +
                     std::to_string(count));
  }
  checkBlock(*t.layout, v.block + count - 1, "last block");
  for (int b = v.block; b < v.block + count; ++b) {
    if (b == kManufacturerBlock)
      throw UsageError("block 0 is the manufacturer block: it cannot be written");
    if (!t.layout->isTrailer(b)) continue;
    const std::string trailer = "block " + std::to_string(b) + " is the trailer of sector " +
                                std::to_string(t.layout->sectorOf(b));
    if (!v.trailer) {
      throw UsageError(trailer +
                       " (keys and access bits; a wrong one locks the sector for good): add "
                       "--trailer to write it");
    }
    checkTrailerAccess(trailer, blockIn(data, b - v.block), v.yes);
  }
  Key k = t.key.bytes;
  Bytes sent = data;
  inv.require<Fn::MF_Write>(t.key.mode, static_cast<std::uint8_t>(v.block),
                            static_cast<std::uint8_t>(count), k.data(), sent.data());
  return message("wrote " + std::to_string(count) + (count == 1 ? " block" : " blocks") +
                     " from block " + std::to_string(v.block),
                 {{"serial", hex(ByteView(k).first(kClassicSerialSize))},
                  {"key", std::string(1, t.key.name)},
                  {"block", v.block},
                  {"count", count}});
}

Output valueInit(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(*t.layout, v.block);
  Key k = t.key.bytes;
  const auto bytes = valueBytes(v.value);
  inv.require<Fn::MF_InitValue>(t.key.mode, static_cast<std::uint8_t>(v.block), k.data(),
                                bytes.data());
  return message(
      "block " + std::to_string(v.block) + " now holds the value " + std::to_string(v.value),
      {{"serial", hex(ByteView(k).first(kClassicSerialSize))},
       {"block", v.block},
       {"value", v.value}});
}

Output valueChange(Invocation& inv, const ClassicValues& v, bool increment) {
  const Target t = targetOf(v);
  checkValueBlock(*t.layout, v.block);
  Key k = t.key.bytes;
  auto bytes = valueBytes(v.value);
  const auto b = static_cast<std::uint8_t>(v.block);
  if (increment) {
    inv.require<Fn::MF_Inc>(t.key.mode, b, k.data(), bytes.data());
  } else {
    inv.require<Fn::MF_Dec>(t.key.mode, b, k.data(), bytes.data());
  }
  // The library hands back the value the block now holds.
  const std::int32_t now = valueFromBytes(bytes);
  return message(std::string(increment ? "incremented" : "decremented") + " block " +
                     std::to_string(v.block) + " by " + std::to_string(v.value) +
                     ": it now holds " + std::to_string(now),
                 {{"serial", hex(ByteView(k).first(kClassicSerialSize))},
                  {"block", v.block},
                  {"amount", v.value},
                  {"value", now}});
}

Output valueShow(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(*t.layout, v.block);
  ReadOutcome o = readBlocks(inv, t.key, v.block, 1);
  if (o.result != 0) inv.throwLast();
  const auto value = decodeValueBlock(o.data);
  if (!value) {
    throw CommandFailed("block " + std::to_string(v.block) +
                        " does not hold a value block: " + spacedHex(o.data));
  }
  return message(
      "block " + std::to_string(v.block) + " holds the value " + std::to_string(value->value),
      {{"serial", hex(o.serial)},
       {"block", v.block},
       {"value", value->value},
       {"address", value->address},
       {"data", hex(o.data)}});
}

Output valueRestore(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(*t.layout, v.block);
  checkValueBlock(*t.layout, v.to);
  if (t.layout->sectorOf(v.block) != t.layout->sectorOf(v.to)) {
    throw UsageError("blocks " + std::to_string(v.block) + " and " + std::to_string(v.to) +
                     " lie in different sectors; a restore stays within one sector");
  }
  std::array<std::uint8_t, kRestoreBuffer> data{};
  data[0] = static_cast<std::uint8_t>(v.block);
  data[1] = static_cast<std::uint8_t>(v.to);
  std::copy(t.key.bytes.begin(), t.key.bytes.end(), data.begin() + 2);
  inv.require<Fn::MF_Restore>(t.key.mode, kRestoreFields, data.data());
  // The reply: the card's serial number and the value now in `to`.
  const std::int32_t value =
      valueFromBytes(ByteView(data).subspan(kClassicSerialSize, kClassicValueSize));
  return message("restored block " + std::to_string(v.block) + " into block " +
                     std::to_string(v.to) + ": it now holds " + std::to_string(value),
                 {{"serial", hex(ByteView(data).first(kClassicSerialSize))},
                  {"from", v.block},
                  {"to", v.to},
                  {"value", value}});
}

std::vector<std::string> layoutNames() {
  std::vector<std::string> names;
  for (const ClassicLayout& l : classicLayouts()) names.emplace_back(l.name);
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

}  // namespace

void addClassicCommands(CommandTree& tree) {
  auto& v = tree.values<ClassicValues>();
  CLI::App* g = tree.group(&tree.root(), "mf", "MIFARE Classic blocks, dumps and value blocks");
  addHex(g, "-k,--key", v.key, "the key", kClassicKeySize)->capture_default_str();
  g->add_option("-t,--key-type", v.keyType, "which key it is")
      ->capture_default_str()
      ->type_name("A|B")
      ->check(CLI::IsMember({"A", "B"}, CLI::ignore_case).description(""));
  const auto layouts = layoutNames();
  g->add_option("--card", v.card, "the card's size")
      ->capture_default_str()
      ->type_name(joined(layouts))
      ->check(CLI::IsMember(layouts).description(""));

  auto* r = tree.command(g, "read", "read blocks", [&v](Invocation& inv) { return read(inv, v); });
  addNumber(r, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addNumber(r, "-n,--count", v.count, 1, kMostBlocksPerCall, "how many blocks")
      ->capture_default_str();

  auto* w =
      tree.command(g, "write", "write blocks", [&v](Invocation& inv) { return write(inv, v); });
  addNumber(w, "BLOCK", v.block, 0, kMostBlockNumber, "the first block")->required();
  addHex(w, "DATA", v.data, "16 bytes per block")->required();
  w->add_flag("--trailer", v.trailer, "allow writing sector trailers (keys and access bits)");
  addConfirmation(w, v.yes, "write a trailer whose access bits no key could change again");

  CLI::App* values = tree.group(g, "value", "value blocks");
  auto* init = tree.command(values, "init", "make a block a value block holding VALUE",
                            [&v](Invocation& inv) { return valueInit(inv, v); });
  addNumber(init, "BLOCK", v.block, 0, kMostBlockNumber, "the block")->required();
  addNumber(init, "VALUE", v.value, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max(), "the value", "INT32")
      ->required();
  for (const bool increment : {true, false}) {
    auto* c =
        tree.command(values, increment ? "inc" : "dec",
                     increment ? "add AMOUNT to a value block" : "take AMOUNT from a value block",
                     [&v, increment](Invocation& inv) { return valueChange(inv, v, increment); });
    addNumber(c, "BLOCK", v.block, 0, kMostBlockNumber, "the value block")->required();
    addNumber(c, "AMOUNT", v.value, 0, std::numeric_limits<std::int32_t>::max(), "how much",
              "0..2147483647")
        ->required();
  }
  auto* show = tree.command(values, "show", "the value a block holds",
                            [&v](Invocation& inv) { return valueShow(inv, v); });
  addNumber(show, "BLOCK", v.block, 0, kMostBlockNumber, "the value block")->required();
  auto* restore = tree.command(values, "restore", "copy the value of FROM into TO (same sector)",
                               [&v](Invocation& inv) { return valueRestore(inv, v); });
  addNumber(restore, "FROM", v.block, 0, kMostBlockNumber, "the value block to copy")->required();
  addNumber(restore, "TO", v.to, 0, kMostBlockNumber, "the block to copy it into")->required();
}

}  // namespace vexa::cli
