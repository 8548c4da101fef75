// MIFARE Classic: the mf group and its options, and the block and value
// commands over the Classic block procedures; the whole-card commands
// (classic_dump.cpp) join the group here.
#include <limits>
#include <vexa/card_image/trailer_check.hpp>

#include "commands/commands.h"
#include "procedures/classic_blocks.h"
#include "table.h"

namespace vexa::cli {
namespace {

constexpr int kAccessBitsSize = 4;  // the access bytes and the user byte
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

// The key and the card's size the group's options give.
struct Target {
  ci::KeyType type;
  ci::Key key;
  ci::ClassicSize size;
};

Target targetOf(const ClassicValues& v) {
  Target t{std::toupper(static_cast<unsigned char>(v.keyType[0])) == 'A' ? ci::KeyType::kA
                                                                         : ci::KeyType::kB,
           {},
           *ci::classic_size_from_name(v.card)};
  const Bytes bytes = parseHexExact(v.key, ci::kKeySize, "key");
  std::copy(bytes.begin(), bytes.end(), t.key.begin());
  return t;
}

// "1k", as --card names it.
std::string sizeName(ci::ClassicSize size) {
  std::string name(ci::classic_size_name(size));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void checkBlock(ci::ClassicSize size, int block, const char* what = "block") {
  const int blocks = static_cast<int>(ci::block_count(size));
  if (block < 0 || block >= blocks) {
    throw UsageError(std::string(what) + " " + std::to_string(block) + " is out of range for a " +
                     sizeName(size) + " card (0 to " + std::to_string(blocks - 1) + ")");
  }
}

void checkValueBlock(ci::ClassicSize size, int block) {
  checkBlock(size, block);
  if (block == kManufacturerBlock)
    throw UsageError("block 0 is the manufacturer block, not a value block");
  const auto b = static_cast<unsigned>(block);
  if (ci::is_trailer(b)) {
    throw UsageError("block " + std::to_string(block) + " is the trailer of sector " +
                     std::to_string(ci::sector_of(b)) + ", not a value block");
  }
}

ByteView blockIn(const Bytes& data, unsigned index) {
  return ByteView(data).subspan(index * ci::kClassicBlockSize, ci::kClassicBlockSize);
}

json blockJson(unsigned block, ByteView data) {
  json b = {{"block", block},
            {"sector", ci::sector_of(block)},
            {"kind", classicBlockKind(block, data)},
            {"data", hex(data)}};
  if (const auto v = valueBlockOf(data)) b["value"] = v->value;
  if (ci::is_trailer(block))
    b["access_bits"] = hex(data.subspan(ci::kAccessOffset, kAccessBitsSize));
  return b;
}

std::vector<std::string> blockRow(unsigned block, ByteView data) {
  std::string kind = classicBlockKind(block, data);
  if (const auto v = valueBlockOf(data)) kind += " " + std::to_string(v->value);
  return {std::to_string(block), std::to_string(ci::sector_of(block)), spacedHex(data),
          printable(data), kind};
}

// Blocks read in one go: `data` holds 16 bytes per block from `first` on.
struct Blocks {
  BlocksRead read;
  ci::KeyType key;
  unsigned first;
  unsigned count() const { return static_cast<unsigned>(read.data.size() / ci::kClassicBlockSize); }
};

json blocksJson(const Blocks& b) {
  json list = json::array();
  for (unsigned i = 0; i < b.count(); ++i)
    list.push_back(blockJson(b.first + i, blockIn(b.read.data, i)));
  return {{"serial", hex(b.read.serial)},
          {"key", std::string(1, keyName(b.key))},
          {"blocks", std::move(list)}};
}

void renderBlocks(const Blocks& b, std::ostream& out) {
  printFields(out, {{"card serial", spacedHex(b.read.serial)}});
  Table table({{"block", Align::kRight}, {"sector", Align::kRight}, {"data"}, {"ASCII"}, {"kind"}});
  for (unsigned i = 0; i < b.count(); ++i)
    table.row(blockRow(b.first + i, blockIn(b.read.data, i)));
  table.print(out);
}

Output read(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkBlock(t.size, v.block);
  checkBlock(t.size, v.block + v.count - 1, "last block");
  const auto first = static_cast<unsigned>(v.block);
  return output(Blocks{readClassicBlocks(inv, t.type, t.key, first, static_cast<unsigned>(v.count)),
                       t.type, first},
                blocksJson, renderBlocks);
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
  checkBlock(t.size, v.block);
  if (data.empty() || data.size() % ci::kClassicBlockSize != 0) {
    throw UsageError("data must be whole 16-byte blocks (32 hex digits each), got " +
                     std::to_string(data.size()) + " bytes");
  }
  const int count = static_cast<int>(data.size() / ci::kClassicBlockSize);
  if (count > kMostBlocksPerCall) {
    throw UsageError("at most " + std::to_string(kMostBlocksPerCall) + " blocks per write, got " +
                     std::to_string(count));
  }
  checkBlock(t.size, v.block + count - 1, "last block");
  const auto first = static_cast<unsigned>(v.block);
  for (unsigned b = first; b < first + static_cast<unsigned>(count); ++b) {
    if (b == kManufacturerBlock)
      throw UsageError("block 0 is the manufacturer block: it cannot be written");
    if (!ci::is_trailer(b)) continue;
    const std::string trailer = "block " + std::to_string(b) + " is the trailer of sector " +
                                std::to_string(ci::sector_of(b));
    if (!v.trailer) {
      throw UsageError(trailer +
                       " (keys and access bits; a wrong one locks the sector for good): add "
                       "--trailer to write it");
    }
    checkTrailerAccess(trailer, blockIn(data, b - first), v.yes);
  }
  const Bytes serial = writeClassicBlocks(inv, t.type, t.key, first, data);
  return message("wrote " + std::to_string(count) + (count == 1 ? " block" : " blocks") +
                     " from block " + std::to_string(v.block),
                 {{"serial", hex(serial)},
                  {"key", std::string(1, keyName(t.type))},
                  {"block", v.block},
                  {"count", count}});
}

Output valueInit(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(t.size, v.block);
  const Bytes serial = initValue(inv, t.type, t.key, static_cast<unsigned>(v.block), v.value);
  return message(
      "block " + std::to_string(v.block) + " now holds the value " + std::to_string(v.value),
      {{"serial", hex(serial)}, {"block", v.block}, {"value", v.value}});
}

Output valueChange(Invocation& inv, const ClassicValues& v, bool increment) {
  const Target t = targetOf(v);
  checkValueBlock(t.size, v.block);
  const ValueResult now =
      changeValue(inv, t.type, t.key, static_cast<unsigned>(v.block), v.value, increment);
  return message(
      std::string(increment ? "incremented" : "decremented") + " block " + std::to_string(v.block) +
          " by " + std::to_string(v.value) + ": it now holds " + std::to_string(now.value),
      {{"serial", hex(now.serial)}, {"block", v.block}, {"amount", v.value}, {"value", now.value}});
}

Output valueShow(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(t.size, v.block);
  const BlocksRead read = readClassicBlocks(inv, t.type, t.key, static_cast<unsigned>(v.block), 1);
  const auto value = valueBlockOf(read.data);
  if (!value) {
    throw CommandFailed("block " + std::to_string(v.block) +
                        " does not hold a value block: " + spacedHex(read.data));
  }
  return message(
      "block " + std::to_string(v.block) + " holds the value " + std::to_string(value->value),
      {{"serial", hex(read.serial)},
       {"block", v.block},
       {"value", value->value},
       {"address", value->address},
       {"data", hex(read.data)}});
}

Output valueRestore(Invocation& inv, const ClassicValues& v) {
  const Target t = targetOf(v);
  checkValueBlock(t.size, v.block);
  checkValueBlock(t.size, v.to);
  if (ci::sector_of(static_cast<unsigned>(v.block)) != ci::sector_of(static_cast<unsigned>(v.to))) {
    throw UsageError("blocks " + std::to_string(v.block) + " and " + std::to_string(v.to) +
                     " lie in different sectors; a restore stays within one sector");
  }
  const ValueResult now =
      restoreValue(inv, t.type, t.key, static_cast<unsigned>(v.block), static_cast<unsigned>(v.to));
  return message(
      "restored block " + std::to_string(v.block) + " into block " + std::to_string(v.to) +
          ": it now holds " + std::to_string(now.value),
      {{"serial", hex(now.serial)}, {"from", v.block}, {"to", v.to}, {"value", now.value}});
}

std::vector<std::string> sizeNames() {
  std::vector<std::string> names;
  for (const ci::ClassicSize size :
       {ci::ClassicSize::kMini, ci::ClassicSize::k1K, ci::ClassicSize::k2K, ci::ClassicSize::k4K})
    names.push_back(sizeName(size));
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
  CLI::Option* key = addHex(g, "-k,--key", v.key, "the key", ci::kKeySize)->capture_default_str();
  g->add_option("-t,--key-type", v.keyType, "which key it is")
      ->capture_default_str()
      ->type_name("A|B")
      ->check(CLI::IsMember({"A", "B"}, CLI::ignore_case).description(""));
  const auto sizes = sizeNames();
  CLI::Option* card = g->add_option("--card", v.card, "the card's size")
                          ->capture_default_str()
                          ->type_name(joined(sizes))
                          ->check(CLI::IsMember(sizes).description(""));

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
  addClassicDumpCommands(tree, g, ClassicGroupOptions{key, card});
}

}  // namespace vexa::cli
