/*
 * Reads the tool's inputs whole and checks its outputs, turning each file-system answer into a
 * UsageError or CommandFailed that starts with the path. Every read goes through the platform
 * Reader, and then through readBounded or the stream loop, which stop one byte past the limit so
 * that an input of exactly `most` bytes is accepted and a larger one is refused. kindProblem is
 * the one place where a file's kind becomes a reason: pipes are accepted only for inputs the tool
 * reads itself. Outputs are checked up front by checkOutput and later written by
 * files::replaceWhole.
 */
#include "file_io.h"

#include <array>
#include <filesystem>

#include "errors.h"
#include "file_system.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// The most bytes asked for in one read: 64 KiB, held on the stack.
constexpr std::size_t kChunk = 64 * kKibibyte;

std::string tooLarge(const InputKind& kind) {
  return "larger than " + std::to_string(kind.most) + " bytes, the most the tool reads of " +
         kind.what;
}

// Empty for a regular file, and for a pipe when `pipes` is set. Devices, kOther and kMissing all
// report as a device; Reader::kind gives kOther when it cannot tell.
std::string kindProblem(files::Kind kind, bool pipes) {
  switch (kind) {
    case files::Kind::kRegular:
      return {};
    case files::Kind::kPipe:
      return pipes ? std::string() : "is a pipe, not a file";
    case files::Kind::kDirectory:
      return files::kIsDirectory;
    case files::Kind::kDevice:
    case files::Kind::kOther:
    case files::Kind::kMissing:
      break;
  }
  return files::kIsDevice;
}

// Reads up to `kind.most` bytes, and one more to tell a larger input.
std::string readBounded(files::Reader& reader, const InputKind& kind, std::string& content) {
  std::array<char, kChunk> buffer{};
  // `room` is one byte beyond the limit. For most = 10, a first read asks for 11 bytes: if it gets
  // 11, the size is above 10 and the loop ends in tooLarge; if it gets 10 and then 0, the input is
  // accepted.
  while (content.size() <= kind.most) {
    std::string problem;
    const std::size_t room = kind.most + 1 - content.size();
    const std::ptrdiff_t n = reader.read(buffer.data(), std::min(room, buffer.size()), problem);
    if (n < 0) return "cannot read it: " + problem;
    if (n == 0) return {};
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return tooLarge(kind);
}

}  // namespace

std::string readInput(const std::string& path, const InputKind& kind) {
  files::Reader reader;
  std::string problem = reader.open(path);
  if (problem.empty()) problem = kindProblem(reader.kind(), true);
  std::string content;
  if (problem.empty()) problem = readBounded(reader, kind, content);
  if (!problem.empty()) throw UsageError(path + ": " + problem);
  return content;
}

std::string readInput(std::istream& in, const std::string& name, const InputKind& kind) {
  std::string content;
  std::array<char, kChunk> buffer{};
  // A stream that hits its end sets failbit, which ends the loop. Any bytes of that last, partial
  // read are still appended, from gcount.
  while (content.size() <= kind.most && in) {
    const std::size_t room = kind.most + 1 - content.size();
    in.read(buffer.data(), static_cast<std::streamsize>(std::min(room, buffer.size())));
    content.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // The size is checked before bad(), so an input that went past the limit is reported as too
  // large even if a read error came later.
  if (content.size() > kind.most) throw UsageError(name + ": " + tooLarge(kind));
  if (in.bad()) throw UsageError(name + ": cannot read it");
  return content;
}

// Uses the same checks as readInput but refuses pipes. With a kind, it reads the file only to
// measure it and discards the content.
std::string problemWithFile(const std::string& path, const InputKind* kind) {
  files::Reader reader;
  std::string problem = reader.open(path);
  if (problem.empty()) problem = kindProblem(reader.kind(), false);
  if (problem.empty() && kind != nullptr) {
    std::string content;
    problem = readBounded(reader, *kind, content);
  }
  return problem;
}

void checkOutput(const std::string& path) {
  std::string problem;
  const files::Kind kind = files::kindOf(path, problem);
  // The `problem` from kindOf is not used here: a path that cannot be asked about is treated as
  // not there yet and is judged by its directory.
  if (kind == files::Kind::kMissing) {
    // Its directory must be there to hold it.
    const fs::path parent = fs::path(path).parent_path();
    // A bare name has an empty parent, which stands for the current directory and passes. Any
    // parent that is not a directory, whether missing or a file, is refused.
    if (!parent.empty() && files::kindOf(parent.string(), problem) != files::Kind::kDirectory)
      throw UsageError(path + ": cannot be written: its directory " + parent.string() +
                       " does not exist");
    return;
  }
  problem = kindProblem(kind, false);
  if (!problem.empty()) throw UsageError(path + ": cannot be written: it " + problem);
}

void writeOutput(const std::string& path, std::string_view bytes) {
  std::string problem;
  // Whether a file was there is checked before the replacement, so that the message can say which
  // state was left behind.
  const bool existed = files::kindOf(path, problem) != files::Kind::kMissing;
  problem = files::replaceWhole(path, bytes);
  if (!problem.empty()) {
    throw CommandFailed(path + ": not written (" + problem + "); " +
                        (existed ? "the file is as it was" : "no file was made"));
  }
}

}  // namespace vexa::cli
