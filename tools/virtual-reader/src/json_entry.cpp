/*
 * Implements the checks behind EntryReader, each of which holds a JSON value and its dotted path.
 * Any failed check throws EntryProblem with the path and the problem. at and item make child
 * readers with longer paths, so a problem deep inside a card names its full place. readBlocks and
 * blocksJson convert block memory to and from arrays of hex strings.
 */
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {
constexpr int kByteMax = 0xFF;
}  // namespace

void EntryReader::fail(const std::string& what) const {
  // A reader with an empty path is the document root.
  throw EntryProblem((where_.empty() ? std::string("top level") : where_) + ": " + what);
}

EntryReader EntryReader::at(const char* key) const {
  // A reader is built only to carry the missing key's path, so the message reads like
  // "cards[0].uid: missing". fail throws, so value_.at never runs on a missing key.
  if (!has(key)) EntryReader(value_, path(key)).fail("missing");
  return EntryReader(value_.at(key), path(key));
}

EntryReader EntryReader::item(std::size_t index) const {
  // Has no bounds check, so the index must be below the array's size; readBlocks loops only up to
  // size().
  return EntryReader(value_[index], where_ + "[" + std::to_string(index) + "]");
}

Bytes EntryReader::bytes(std::size_t minSize, std::size_t maxSize) const {
  if (!value_.is_string()) fail("expected a string of hex digits");
  auto parsed = parseHex(value_.get<std::string>());
  if (!parsed) fail("not hex digits: \"" + value_.get<std::string>() + "\"");
  // Equal bounds of 4 give "expected 4 bytes", and bounds of 4 and 16 give "expected 4 to 16
  // bytes". fail never returns, so only one message is raised.
  if (parsed->size() < minSize || parsed->size() > maxSize) {
    if (minSize == maxSize) fail("expected " + std::to_string(minSize) + " bytes");
    fail("expected " + std::to_string(minSize) + " to " + std::to_string(maxSize) + " bytes");
  }
  return *parsed;
}

std::uint8_t EntryReader::byte() const {
  // Fractions fail the type check, and negative or too-large integers fail the range check, both
  // with the same message.
  if (!value_.is_number_integer()) fail("expected a number from 0 to 255");
  const auto v = value_.get<long long>();
  if (v < 0 || v > kByteMax) fail("expected a number from 0 to 255");
  return static_cast<std::uint8_t>(v);
}

std::uint64_t EntryReader::number(std::uint64_t lowest, std::uint64_t highest) const {
  const std::string range =
      "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  // A negative number is not stored as unsigned, so −1 fails here and not at the range check.
  if (!value_.is_number_unsigned()) fail(range);
  const auto v = value_.get<std::uint64_t>();
  if (v < lowest || v > highest) fail(range);
  return v;
}

std::size_t EntryReader::count(std::size_t low, std::size_t high) const {
  const std::string range =
      "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
  // Signed numbers pass the type check, so −1 gets the range message.
  if (!value_.is_number_integer()) fail(range);
  const auto v = value_.get<long long>();
  if (v < static_cast<long long>(low) || v > static_cast<long long>(high)) fail(range);
  return static_cast<std::size_t>(v);
}

bool EntryReader::boolean() const {
  if (!value_.is_boolean()) fail("expected true or false");
  return value_.get<bool>();
}

std::string EntryReader::text() const {
  if (!value_.is_string()) fail("expected a string");
  return value_.get<std::string>();
}

void EntryReader::requireObject() const {
  if (!value_.is_object()) fail("expected an object");
}

void EntryReader::onlyKeys(std::initializer_list<std::string_view> known) const {
  requireObject();
  // The first unknown key found throws, named at its own path.
  for (const auto& [key, item] : value_.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      EntryReader(item, path(key)).fail("unknown key");
    }
  }
}

void readBlocks(const EntryReader& node, std::size_t blockCount, std::size_t blockSize,
                const std::function<void(std::size_t, const Bytes&)>& set) {
  // The index is checked before the bytes, so an out-of-range block is reported at its own path.
  auto one = [&](std::size_t index, const EntryReader& item) {
    if (index >= blockCount) item.fail("there are only " + std::to_string(blockCount) + " blocks");
    set(index, item.bytes(blockSize));
  };
  if (node.value().is_array()) {
    // An array longer than blockCount is rejected as a whole. A shorter one sets only its leading
    // blocks.
    if (node.value().size() > blockCount) {
      node.fail("more than " + std::to_string(blockCount) + " blocks");
    }
    for (std::size_t i = 0; i < node.value().size(); ++i) one(i, node.item(i));
    return;
  }
  if (!node.value().is_object()) node.fail("expected an array or an object of blocks");
  for (const auto& [key, item] : node.value().items()) {
    std::size_t index = 0;
    // Only plain decimal digits parse: "+1", "-1", " 1" and "0x1" are rejected, while leading
    // zeros pass, so "007" is block 7.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (key.empty() || end != key.data() + key.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
      node.fail("\"" + key + "\" is not a block number");
    }
    // A number too large for any type is past the last block as well.
    if (error == std::errc::result_out_of_range) index = blockCount;
    // An object key's path becomes, for example, "cards[0].blocks.3".
    one(index, EntryReader(item, node.where() + "." + key));
  }
}

nlohmann::json blocksJson(ByteView memory, std::size_t blockSize) {
  nlohmann::json out = nlohmann::json::array();
  // One hex string for every blockSize bytes, starting at offset 0.
  for (std::size_t at = 0; at < memory.size(); at += blockSize) {
    out.push_back(toHex(memory.subspan(at, blockSize)));
  }
  return out;
}

}  // namespace vexa::virtual_reader
