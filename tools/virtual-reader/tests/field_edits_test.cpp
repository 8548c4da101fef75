// Cards put into and taken out of a field file while a reader uses it, the
// reload rule, and the faults a field file switches on.
#include "transport/field_edits.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vexa/card_image/formats.hpp>

#include "test_support.h"
#include "transport/transport_session.h"
#include "vexa_virtual_reader.h"

namespace vexa::virtual_reader::testing {
namespace {

namespace fs = std::filesystem;
namespace ci = card_image;

constexpr std::uint8_t kBlock = 4;
const Bytes kKey(6, 0xFF);
// Same UID as kClassic; block 4 differs only in its last two bytes, AAAA against BBBB, which
// readBlock returns.
constexpr const char* kClassic = R"({"cards": [{"type": "mifare-classic-1k", "uid": "01020304",
  "blocks": {"4": "0000000000000000000000000000AAAA"}}]})";
constexpr const char* kClassicAgain = R"({"cards": [{"type": "mifare-classic-1k", "uid": "01020304",
  "blocks": {"4": "0000000000000000000000000000BBBB"}}]})";
constexpr const char* kUltralightUid = "04112233445566";

class FieldEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory named after it; any leftover from an earlier run is cleared
    // first.
    dir_ = fs::temp_directory_path() /
           ("vr-edits-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cards");
    field_ = (dir_ / "field.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& contents) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  // A 16-page Ultralight image written as Proxmark JSON; its first pages give the UID the steps
  // expect as kUltralightUid.
  std::string ultralightImage() {
    ci::UltralightImage ul;
    ul.type = ci::UltralightType::kUltralight;
    ul.pages = {0x04, 0x11, 0x22, 0xBF, 0x33, 0x44, 0x55, 0x66, 0x44};
    ul.pages.resize(16 * ci::kPageSize);
    return write("cards/ul.json", ci::write_image(ul, ci::Format::kProxmarkJson));
  }

  std::vector<std::string> uids() {
    std::vector<std::string> out;
    for (const auto& c : listCards(field_).cards) out.push_back(c.uid);
    return out;
  }

  TransportSession session(bool persist) {
    TransportSettings s;
    s.fieldPath = field_;
    s.persist = persist;
    return TransportSession(s, nullptr);
  }

  // Block 4 of the Classic card with the default key: the status, and the
  // block's last two bytes.
  static std::pair<int, Bytes> readBlock(TransportSession& s) {
    // Key type 0x00, one block, block 4, and the all-0xFF key.
    const ReplyParts a = call(s, frame(cmd::kMfRead, concat({{0x00, 1, kBlock}, kKey})));
    // On failure the whole error data is returned, such as kNoCard.
    if (a.status != 0) return {a.status, a.data};
    return {a.status, Bytes(a.data.end() - 2, a.data.end())};
  }

  // A write followed by one read; with no bytes read it returns a default ReplyParts, whose status
  // the tests take as 0xFF, meaning no reply.
  static ReplyParts call(TransportSession& s, const Bytes& request) {
    s.write(request.data(), static_cast<std::int32_t>(request.size()));
    std::uint8_t buffer[248] = {};
    const std::int32_t n = s.read(buffer, sizeof buffer);
    if (n == 0) return {};
    return parseAnswer(Bytes(buffer, buffer + n));
  }

  fs::path dir_;
  std::string field_;
};

TEST_F(FieldEdits, PutTakeAndListChangeTheFieldFile) {
  const std::string classic = write("classic.json", kClassic);
  const std::string again = write("again.json", kClassicAgain);
  const std::string ul = ultralightImage();
  const std::string image = write("image.json", "");
  fs::remove(image);  // MinGW's copy_file refuses to overwrite, whatever its options
  fs::copy_file(ul, image);
  using R = std::vector<std::string>;
  // The steps run in order, each on the field file the step before left; "after" is checked only
  // once the file exists.
  const struct {
    const char* what;
    std::function<FieldEdit()> edit;
    int result;
    R after;  // the field's UIDs afterwards, when it loads
  } steps[] = {
      {"list a field not there", [&] { return listCards(field_); }, sim_result::kBadInput, {}},
      {"take from it", [&] { return takeCards(field_, "01020304"); }, sim_result::kBadInput, {}},
      {"put makes it", [&] { return putCards(field_, classic); }, sim_result::kDone, {"01020304"}},
      {"put an image",
       [&] { return putCards(field_, ul); },
       sim_result::kDone,
       {"01020304", kUltralightUid}},
      {"the same UID replaces in place",
       [&] { return putCards(field_, again); },
       sim_result::kDone,
       {"01020304", kUltralightUid}},
      {"a source that does not load",
       [&] { return putCards(field_, field_ + ".none"); },
       sim_result::kBadInput,
       {"01020304", kUltralightUid}},
      {"take by UID, spaced",
       [&] { return takeCards(field_, "01 02 03 04"); },
       sim_result::kDone,
       {kUltralightUid}},
      {"take it again",
       [&] { return takeCards(field_, "01020304"); },
       sim_result::kNoSuchCard,
       {kUltralightUid}},
      {"a UID not hex",
       [&] { return takeCards(field_, "01-0x"); },
       sim_result::kBadInput,
       {kUltralightUid}},
      {"take all", [&] { return takeCards(field_, std::nullopt); }, sim_result::kDone, {}},
      {"no field named", [&] { return putCards("", classic); }, sim_result::kBadInput, {}},
      {"into a card image", [&] { return putCards(image, classic); }, sim_result::kBadInput, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const FieldEdit e = step.edit();
    EXPECT_EQ(e.result, step.result) << e.problem;
    // Each problem must fit on one line.
    EXPECT_EQ(e.problem.find('\n'), std::string::npos);
    if (fs::exists(field_)) {
      EXPECT_EQ(uids(), step.after);
    }
  }
  // The image stays in its file, named from the field's directory.
  putCards(field_, ul);
  std::ifstream in(field_);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The image is referenced by a path relative to the field's directory, not copied in.
  EXPECT_NE(text.find(R"("image": "cards/ul.json")"), std::string::npos) << text;
}

// A process that does not persist follows the file: a card whose entry did
// not change keeps what the process wrote to it; one put again with other
// contents is the new card; one taken is gone.
TEST_F(FieldEdits, AReaderSeesEachChangeAtItsNextExchange) {
  write("field.json", kClassic);
  const std::string again = write("again.json", kClassicAgain);
  TransportSession reader = session(false);
  const Bytes written(16, 0xCC);
  ASSERT_EQ(call(reader, frame(cmd::kMfWrite, concat({{0x00, 1, kBlock}, kKey, written}))).status,
            0);
  putCards(field_, ultralightImage());
  // Putting a different card leaves the Classic entry unchanged, so the block the reader wrote is
  // kept.
  EXPECT_EQ(readBlock(reader), std::make_pair(0, Bytes{0xCC, 0xCC})) << "kept";
  putCards(field_, again);
  EXPECT_EQ(readBlock(reader), std::make_pair(0, Bytes{0xBB, 0xBB})) << "replaced";
  takeCards(field_, "01020304");
  // A taken card gives status 1 with kNoCard as its data.
  EXPECT_EQ(readBlock(reader), std::make_pair(1, Bytes{detail::kNoCard})) << "taken";

  // Even a persisting session picks up the replaced card and the removal.
  TransportSession persisting = session(true);
  putCards(field_, again);
  EXPECT_EQ(readBlock(persisting), std::make_pair(0, Bytes{0xBB, 0xBB}));
  takeCards(field_, std::nullopt);
  EXPECT_EQ(readBlock(persisting), std::make_pair(1, Bytes{detail::kNoCard}));
}

TEST_F(FieldEdits, FaultsGiveTheirFailures) {
  const auto withFaults = [&](const std::string& faults) {
    // kClassic begins with '{', so inserting at index 1 puts the faults key first in the object.
    write("field.json", std::string(kClassic).insert(1, R"("faults": )" + faults + ", "));
  };
  const Bytes version = frame(cmd::kGetVersion);
  const Bytes writeBlock = frame(cmd::kMfWrite, concat({{0x00, 1, kBlock}, kKey, Bytes(16, 1)}));
  const struct {
    const char* what;
    const char* faults;
    std::vector<Bytes> before;  // answered as usual
    int status;                 // of a read of block 4 after them (-1: no reply at all)
  } cases[] = {
      {"every reply lost", R"({"dropReplies": {"share": 1}})", {}, -1},
      {"none lost", R"({"dropReplies": {"share": 0, "seed": 3}})", {version}, 0},
      {"leaves after two exchanges",
       R"({"cardLeaves": {"uid": "01020304", "afterExchanges": 2}})",
       {version, version},
       1},
      {"leaves after a write",
       R"({"cardLeaves": {"uid": "01020304", "afterCommand": "MF_Write"}})",
       {version, writeBlock},
       1},
      {"another card leaves",
       R"({"cardLeaves": {"uid": "0A0B0C0D", "afterExchanges": 1}})",
       {version},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    withFaults(c.faults);
    TransportSession s = session(false);
    for (const Bytes& request : c.before) EXPECT_EQ(call(s, request).status, 0);
    const ReplyParts a = call(s, frame(cmd::kMfRead, concat({{0x00, 1, kBlock}, kKey})));
    // The table uses -1 for "no reply", which call reports as status 0xFF.
    EXPECT_EQ(a.status, c.status == -1 ? 0xFF : c.status);
    if (c.status == 1) {
      EXPECT_EQ(a.data, Bytes{detail::kNoCard});
    }
  }

  // A share of the replies, the same ones for the same seed.
  withFaults(R"({"dropReplies": {"share": 0.25, "seed": 7}})");
  // Two sessions with the same seed must lose the same replies. At share 0.25, 200 exchanges
  // expect about 50 losses, and the test allows anything between 25 and 75.
  std::vector<bool> lost[2];
  for (auto& run : lost) {
    TransportSession s = session(false);
    for (int i = 0; i < 200; ++i) run.push_back(call(s, version).status == 0xFF);
  }
  EXPECT_EQ(lost[0], lost[1]);
  const auto count = std::count(lost[0].begin(), lost[0].end(), true);
  EXPECT_GT(count, 25);
  EXPECT_LT(count, 75);

  withFaults(R"({"replyDelayMs": 60})");
  TransportSession late = session(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(late, version).status, 0) << "late, and right";
  // The reply must come at least the configured 60 ms late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(FieldEdits, FaultsAreCheckedAndKeptByEdits) {
  const struct {
    const char* faults;
    const char* problem;
  } refused[] = {
      {R"({"replyDelayMs": 10001})",
       "faults.replyDelayMs: expected a whole number from 0 to 10000"},
      {R"({"dropReplies": {"share": 1.5}})",
       "faults.dropReplies.share: expected a number from 0 to 1"},
      {R"({"cardLeaves": {"uid": "01020304"}})", "faults.cardLeaves: expected afterExchanges or"},
      {R"({"cardLeaves": {"uid": "01020304", "afterCommand": "MF_Nap"}})",
       "no command of the reader is called \"MF_Nap\""},
      {R"({"lateness": 1})", "faults.lateness: unknown key"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.faults);
    // An empty card list keeps the faults as the only thing to check.
    write("field.json", std::string(R"({"cards": [], "faults": )") + c.faults + "}");
    const FieldEdit e = listCards(field_);
    EXPECT_EQ(e.result, sim_result::kBadInput);
    EXPECT_NE(e.problem.find(c.problem), std::string::npos) << e.problem;
  }
  const std::string faults = R"({"cardLeaves":{"afterCommand":"MF_Read","uid":"01020304"},)"
                             R"("dropReplies":{"seed":9,"share":0.5},"replyDelayMs":5})";
  write("field.json", std::string(R"({"cards": [], "faults": )") + faults + "}");
  // Putting a card must rewrite the field with the faults kept.
  ASSERT_EQ(putCards(field_, write("classic.json", kClassic)).result, sim_result::kDone);
  ReaderState state;
  Field field;
  std::ifstream in(field_);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // nullopt means the text parsed without a problem.
  ASSERT_EQ(fieldFromText(text, state, field), std::nullopt);
  EXPECT_EQ(state.faults.replyDelayMs, 5u);
  EXPECT_EQ(state.faults.dropSeed, 9u);
  EXPECT_EQ(state.faults.cardLeaves->afterCommand, cmd::kMfRead);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
