// The session: the transport calls and field files that do not load.
// Persistence, malformed files and the trace run end to end, one process
// each.
#include "transport/transport_session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vexa/card_image/formats.hpp>

#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

namespace fs = std::filesystem;
namespace ci = card_image;

// Each test gets a fresh directory named after the test, so no two tests share a field file;
// open() builds sessions on path_ whose said lines land in lines_.
class SessionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vr-session-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removing first clears anything an interrupted earlier run left, which would otherwise make
    // the missing-file case find a file.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only a name: nothing is written here, so the file is absent until a test writes it.
    path_ = (dir_ / "field.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The callback captures this, so a session from open() must not outlive the fixture.
  TransportSession open(bool persist, bool trace = false) {
    TransportSettings s;
    s.fieldPath = path_;
    s.persist = persist;
    s.trace = trace;
    return TransportSession(s, [this](const std::string& line) { lines_.push_back(line); });
  }

  // A reply of zero bytes becomes an empty Bytes, which parseAnswer reports as a failed check.
  static ReplyParts call(TransportSession& session, const Bytes& request) {
    EXPECT_EQ(session.write(request.data(), static_cast<std::int32_t>(request.size())),
              static_cast<std::int32_t>(request.size()));
    std::uint8_t buffer[248] = {};
    const std::int32_t n = session.read(buffer, sizeof buffer);
    return parseAnswer(Bytes(buffer, buffer + n));
  }

  fs::path dir_;
  std::string path_;
  std::vector<std::string> lines_;
};

// Read in binary so the comparison is byte for byte; a file that cannot be opened gives an empty
// string.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A field file that does not load: no exchange gets through, the reason is
// said once and given by the status, and the file stays as it was.
TEST_F(SessionFiles, AFieldThatDoesNotLoadFailsEveryExchange) {
  ci::UltralightImage ultralightC;
  ultralightC.type = ci::UltralightType::kUltralightC;
  ultralightC.pages = {0x04, 0x01, 0x02, 0x8F, 0x03, 0x04, 0x05, 0x06, 0x04};
  ultralightC.pages.resize(48 * ci::kPageSize);
  const struct {
    const char* what;
    std::string path;
    std::string contents;  // written first unless empty
    bool persist;
    const char* expected;
  } cases[] = {
      {"missing", path_, "", false, "cannot open the file"},
      {"a directory", dir_.string(), "", true, "a directory, not a file"},
      {"cut short", path_, R"({"cards": [{"type": "ultralight", "uid": "04)", true,
       "not valid JSON"},
      {"a card type the reader does not know", path_,
       R"({"cards": [{"type": "felica", "uid": "0102030405060708"}]})", true,
       "cards[0].type: unknown card type"},
      {"a card the reader does not emulate", (dir_ / "c.json").string(),
       ci::write_image(ultralightC, ci::Format::kProxmarkJson), true, "not Mifare Ultralight C"},
#ifndef _WIN32
      {"an endless device", "/dev/zero", "", false, "not a regular file"},
#endif
  };
  // Every case starts from a fresh session and an empty lines_, so each expectation sees only that
  // case's output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // path_ is removed each round so an earlier case's file cannot linger; the directory case
    // hands the session dir_ itself.
    fs::remove(path_);
    if (!c.contents.empty()) std::ofstream(c.path, std::ios::binary) << c.contents;
    lines_.clear();
    TransportSettings settings;
    settings.fieldPath = c.path;
    settings.persist = c.persist;
    TransportSession session(settings, [this](const std::string& l) { lines_.push_back(l); });
    const std::string status = session.status();
    // rfind at position 0 checks that the status starts with this prefix.
    EXPECT_EQ(status.rfind("state=failed field=" + c.path + " problem=", 0), 0u) << status;
    EXPECT_NE(status.find(c.expected), std::string::npos) << status;
    const Bytes request = frame(cmd::kGetVersion);
    // Two rounds show the failure persists: write and read both give 0, not an error reply.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(session.write(request.data(), static_cast<std::int32_t>(request.size())), 0);
      std::uint8_t reply[8];
      EXPECT_EQ(session.read(reply, sizeof reply), 0);
    }
    ASSERT_EQ(lines_.size(), 1u) << "said once";
    EXPECT_NE(lines_[0].find(c.expected), std::string::npos) << lines_[0];
    if (!c.contents.empty()) {
      EXPECT_EQ(contentsOf(c.path), c.contents) << "left as it was";
    }
    // path_ exists only where the case wrote it; the Ultralight C case writes c.json, so path_
    // stays absent and a failed load creates nothing.
    EXPECT_EQ(fs::exists(path_), !c.contents.empty() && c.path == path_);
  }
}

TEST(SessionCalls, ReadGivesTheReplyOnceAndAtMostTheSizeAskedFor) {
  TransportSession session(TransportSettings{}, nullptr);
  const Bytes request = frame(cmd::kGetVersion);
  ASSERT_EQ(session.write(request.data(), static_cast<std::int32_t>(request.size())),
            static_cast<std::int32_t>(request.size()));
  std::uint8_t buffer[8] = {};
  // A 3-byte buffer takes only the start of the reply; buffer[2] is LEN.
  EXPECT_EQ(session.read(buffer, 3), 3);
  EXPECT_EQ(buffer[2], 1 + 24);  // LEN: status, the text, its terminator
  // The reply is handed out once: the bytes not taken are dropped, not kept for the next read.
  EXPECT_EQ(session.read(buffer, 8), 0);
  // A null buffer or a zero length is refused with 0.
  EXPECT_EQ(session.write(nullptr, 6), 0);
  EXPECT_EQ(session.write(request.data(), 0), 0);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
