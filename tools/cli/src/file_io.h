// The files the tool reads and writes, in its own terms: every input read
// whole with a bound that fits what it holds, and refused when it is a
// directory, a device, missing, unreadable or larger; every output checked
// before the card is touched and then replaced atomically. Failures are the
// tool's errors and name the file.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace vexa::cli {

inline constexpr std::size_t kKibibyte = 1024;
inline constexpr std::size_t kMebibyte = 1024 * kKibibyte;

// What an input holds, and the most bytes the tool reads of it.
struct InputKind {
  const char* what;  // "a card image", for messages
  std::size_t most;
};
// A card image in any format: a MIFARE Classic 4K's Proxmark3 JSON, the
// largest, is some 33 KiB.
inline constexpr InputKind kCardImageInput{"a card image", 256 * kKibibyte};
// A key dictionary (13 bytes a key: some 80 000 keys), a Proxmark3 key
// file, or a card image whose keys are taken.
inline constexpr InputKind kKeysInput{"a key file", kMebibyte};
// The commands of vexa run.
inline constexpr InputKind kScriptInput{"a script", kMebibyte};
// A frame spy's log: some 100 000 exchanges.
inline constexpr InputKind kTraceInput{"a frame log", 32 * kMebibyte};
// The virtual reader's field file (a JSON field or a card image).
inline constexpr InputKind kFieldInput{"a field file", kMebibyte};

// The name that stands for standard input (run -, trace -), and what
// messages call it.
inline constexpr const char* kStandardInput = "-";
inline constexpr const char* kStandardInputName = "standard input";

// The content of the file at `path`: a regular file or a pipe, of at most
// `kind.most` bytes. Throws UsageError "PATH: why" otherwise.
std::string readInput(const std::string& path, const InputKind& kind);
// As much of `in` as there is, up to `kind.most` bytes; `name` for messages.
std::string readInput(std::istream& in, const std::string& name, const InputKind& kind);

// Why the file at `path`, which something else will read, is not a
// readable regular file (of at most `kind.most` bytes when a kind is given);
// empty when it is.
std::string problemWithFile(const std::string& path, const InputKind* kind = nullptr);

// Throws UsageError when `path` can never be written as a file: it is a
// directory or a device, or its directory does not exist. Done before the
// card is read, so that no dump is read for nothing.
void checkOutput(const std::string& path);
// Replaces the file at `path` with `bytes`, atomically: on failure the
// earlier file is left exactly as it was. Throws CommandFailed naming the
// file and the reason.
void writeOutput(const std::string& path, std::string_view bytes);

}  // namespace vexa::cli
