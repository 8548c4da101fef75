// Reading and writing one object of the field file (JSON): every problem
// names its place in the document ("cards[0].uid: expected 7 bytes").
// The card types' codecs (cards/*_entry.cpp) and the field file share it.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "bytes.h"

namespace vexa::virtual_reader {

// A field file that is no valid field; what() names the place.
struct EntryProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One value of the document and its place.
class EntryReader {
 public:
  EntryReader(const nlohmann::json& value, std::string where)
      : value_(value), where_(std::move(where)) {}

  [[noreturn]] void fail(const std::string& what) const;

  const nlohmann::json& value() const { return value_; }
  const std::string& where() const { return where_; }
  bool has(const char* key) const { return value_.contains(key); }
  EntryReader at(const char* key) const;
  // The item `index` of an array.
  EntryReader item(std::size_t index) const;

  // Hex digits of `minSize` to `maxSize` bytes.
  Bytes bytes(std::size_t minSize, std::size_t maxSize) const;
  Bytes bytes(std::size_t size) const { return bytes(size, size); }
  template <std::size_t N>
  std::array<std::uint8_t, N> array() const {
    const Bytes b = bytes(N);
    std::array<std::uint8_t, N> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
  }
  std::uint8_t byte() const;
  // A whole number from `lowest` to `highest`.
  std::uint64_t number(std::uint64_t lowest, std::uint64_t highest) const;
  // A count from `low` to `high` (a signed number out of range says so).
  std::size_t count(std::size_t low, std::size_t high) const;
  bool boolean() const;
  std::string text() const;

  void requireObject() const;
  // An object with no key but these: a key it does not know is a mistake
  // (a misspelt key would otherwise be ignored without a word).
  void onlyKeys(std::initializer_list<std::string_view> known) const;

 private:
  std::string path(const std::string& key) const {
    return where_.empty() ? key : where_ + "." + key;
  }

  const nlohmann::json& value_;
  std::string where_;
};

// What a card's codec writes of it: the entry of the field file.
struct EntryWriter {
  nlohmann::json& entry;
};

// Blocks or pages: an array with one hex string per block, or an object
// whose keys are block numbers; `set(index, bytes)` for each one given.
void readBlocks(const EntryReader& node, std::size_t blockCount, std::size_t blockSize,
                const std::function<void(std::size_t, const Bytes&)>& set);
// Memory as an array of hex strings of `blockSize` bytes each.
nlohmann::json blocksJson(ByteView memory, std::size_t blockSize);

}  // namespace vexa::virtual_reader
