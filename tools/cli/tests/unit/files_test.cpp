// The tool's files: inputs read up to their bound and no further, outputs
// replaced whole or not at all, and what --keys makes of each kind of file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vexa/card_image/formats.hpp>
#include <vexa/card_image/image.hpp>

#include "errors.h"
#include "file_io.h"
#include "key_files.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;
namespace ci = vexa::card_image;

// Each test gets a fresh directory under the system's temporary directory, made in SetUp and
// removed whole in TearDown, so entries() counts only what the test and the code it calls leave
// there.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The unnamed ofstream is destroyed at the end of the statement, so the bytes are flushed and
  // the file is closed before its path is returned.
  std::string make(const char* name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  static std::string contentOf(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Counts only the directory's direct entries; a temporary file left beside a target would show
  // up here as one entry too many.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_ = fs::temp_directory_path() / "vexa-cli-files";
};

// The bound is 10 bytes: an input of exactly 10 bytes is read, one of 11 is refused.
constexpr InputKind kTiny{"a test input", 10};

// The path and the stream overloads keep the same bound; a directory given as an input is refused
// with its path in the message rather than read.
TEST_F(Files, InputsUpToTheirBoundAndNoFurther) {
  EXPECT_EQ(readInput(make("ten", std::string(10, 'x')), kTiny).size(), 10u);
  EXPECT_THROW(readInput(make("eleven", std::string(11, 'x')), kTiny), UsageError);
  std::istringstream ten(std::string(10, 'x')), eleven(std::string(11, 'x'));
  EXPECT_EQ(readInput(ten, "in", kTiny).size(), 10u);
  EXPECT_THROW(readInput(eleven, "in", kTiny), UsageError);
  try {
    readInput(dir_.string(), kTiny);
    ADD_FAILURE() << "a directory was read";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()), dir_.string() + ": is a directory");
  }
}

// A failed write throws CommandFailed, while checkOutput, which the tool can call before any
// exchange, refuses the same two paths with UsageError and accepts a new file in an existing
// directory.
TEST_F(Files, AnOutputIsReplacedWholeOrNotAtAll) {
  const std::string target = make("card.bin", "old");
  writeOutput(target, "new bytes");
  EXPECT_EQ(contentOf(target), "new bytes");
  EXPECT_EQ(entries(), 1u) << "a temporary file was left";
  // A directory in the target's place: nothing is made, nothing is left.
  fs::create_directories(dir_ / "taken");
  EXPECT_THROW(writeOutput(path("taken"), "x"), CommandFailed);
  EXPECT_THROW(writeOutput(path("nowhere/card.bin"), "x"), CommandFailed);
  // These are card.bin and the directory "taken": the failed writes left no temporary file, and
  // "nowhere" was not created.
  EXPECT_EQ(entries(), 2u);
  EXPECT_THROW(checkOutput(path("taken")), UsageError);
  EXPECT_THROW(checkOutput(path("nowhere/card.bin")), UsageError);
  EXPECT_NO_THROW(checkOutput(path("new.bin")));
}

// A case with a key count of 0 must make keysOfFile throw UsageError; any other case must give
// that many keys from the given source.
struct KeyFileCase {
  const char* name;
  std::string content;
  std::size_t keys;  // 0: refused
  KeySource source = KeySource::kDictionary;
};

TEST(KeyFiles, EachKindGivesItsKeys) {
  ci::ClassicImage image = ci::ClassicImage::blank(ci::ClassicSize::k1K);
  image.set_key(1, ci::KeyType::kA, ci::Key{1, 2, 3, 4, 5, 6});
  const std::string bin = ci::write_image(image, ci::Format::kBinary);
  const std::string eml = ci::write_image(image, ci::Format::kEml);
  ci::UltralightImage ultralight;
  ultralight.pages.assign(16 * ci::kPageSize, 0);
  // Repeated keys count once: the text dictionary lists FFFFFFFFFFFF twice and gives 2, and
  // sixteen rows of 12 FF bytes give 1. Comments and blank lines are skipped; raw bytes are read 6
  // to a key, so 12 bytes give 2 keys and 7 bytes are refused, as is a key of 11 hex digits and an
  // Ultralight image.
  const KeyFileCase cases[] = {
      {"k.dic", "# keys\nFFFFFFFFFFFF\na0a1a2a3a4a5 # sector 1\n\nFFFFFFFFFFFF\n", 2},
      {"k.dic", std::string(6, '\xA0') + std::string(6, '\xB0'), 2},
      {"hf-mf-key.bin", std::string(16 * 12, '\xFF'), 1},  // a key file: a dictionary too
      {"k.bin", bin, 2, KeySource::kCardImage},            // FFFFFFFFFFFF and sector 1's key A
      {"k.eml", eml, 2, KeySource::kCardImage},
      {"k.json", ci::write_image(ultralight, ci::Format::kProxmarkJson), 0},
      {"k.dic", "# nothing\n", 0},
      {"k.dic", "FFFFFFFFFFF\n", 0},
      {"k.dic", std::string(7, '\xA0'), 0},
  };
  for (const KeyFileCase& c : cases) {
    // Several cases share the name k.dic, so the size tells them apart in a failure.
    SCOPED_TRACE(c.name + std::string(" of ") + std::to_string(c.content.size()) + " bytes");
    if (c.keys == 0) {
      EXPECT_THROW(keysOfFile(c.content, c.name), UsageError);
      continue;
    }
    const KeysFound found = keysOfFile(c.content, c.name);
    EXPECT_EQ(found.keys.size(), c.keys);
    EXPECT_EQ(found.source, c.source);
  }
}

}  // namespace
}  // namespace vexa::cli
