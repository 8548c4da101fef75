// vexa trace's reading of spy logs: command frames decoded by the tool's
// own table, malformed lines told apart, keys hidden; and the bitness of
// library files from their headers (vexa doctor).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "system.h"
#include "trace_log.h"

namespace vexa::cli {
namespace {

using trace::decodeCommand;
using trace::joinHex;
using trace::splitHex;

struct FrameCase {
  const char* frame;
  const char* name;
  const char* fields;  // "name=HEX ..." in order
  bool wellFormed;
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, DecodeIntoTheFunctionAndItsFields) {
  const FrameCase& c = GetParam();
  const trace::TracedCommand command = decodeCommand(splitHex(c.frame));
  EXPECT_EQ(command.name, c.name);
  std::string fields;
  for (const auto& [name, bytes] : command.fields)
    fields += (fields.empty() ? "" : " ") + name + "=" + joinHex(bytes);
  EXPECT_EQ(fields, c.fields);
  EXPECT_EQ(command.problems.empty(), c.wellFormed) << c.frame;
}

INSTANTIATE_TEST_SUITE_P(
    Trace, Frames,
    ::testing::Values(FrameCase{"AA00018687BB", "GetVersionNum", "", true},
                      FrameCase{"AA000A20000104FFFFFFFFFFFF2FBB", "MF_Read",
                                "keyMode=00 blockCount=01 firstBlock=04 key=FFFFFFFFFFFF", true},
                      FrameCase{"AA000D2400040102030405060A00000020BB", "MF_Inc",
                                "keyMode=00 block=04 key=010203040506 value=0A000000", true},
                      // ISO/IEC 15693: the UID only in the addressed form (flags 0x22).
                      FrameCase{"AA00041102050113BB", "ISO15693_Read",
                                "flags=02 firstBlock=05 blockCount=01", true},
                      FrameCase{"AA000A1B22E0040150123456788EBB", "ISO15693_GetSysInfo",
                                "flags=22 uid=E004015012345678", true},
                      // The transparent commands: LEN is two above the command bytes,
                      // one more than the frame holds where no count byte is sent
                      // (Type A's, ISO 15693's). Code 0x0D: Type B's counts its bytes.
                      FrameCase{"AA00040D0200A4AFBB", "TypeB_TransCOS",
                                "commandLength=02 command=00A4", true},
                      FrameCase{"AA00040D00A4ADBB", "MF_TypeATransCOSCmd", "command=00A4", true},
                      FrameCase{"AA00041D00A4BDBB", "ISO15693_TransCOSCmd", "command=00A4", true},
                      FrameCase{"AA00030D00A4AABB", "MF_TypeATransCOSCmd", "command=00A4", false},
                      FrameCase{"AA00070D0500A4AABB", "TypeB_TransCOS", "commandLength=05", false},
                      FrameCase{"AA0001F7F6BB", "unknown command", "", true},
                      FrameCase{"AA0005050102BB", "MF_Select", "", false}));

TEST(TraceLines, MalformedLinesSayWhy) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"hello", "no timestamp"},
      {"2026-12-09T10:46:37.506243Z frob pid=1", "unknown event"},
      {"2026-12-09T10:46:37.506243Z write pid=1 tid=2 channel=0 length=6 result=6 ns=9 cmd=86",
       "without frame="},
      {"2026-12-09T10:46:37.506243Z write pid=1 tid=2 channel=0 length=6 result=x ns=9 cmd=86 "
       "frame=AA",
       "result=x is not a number"},
      {"2026-12-09T10:46:37.506243Z write pid=1 tid=2 channel=0 length=6 "
       "result=99999999999999999999 ns=9 cmd=86 frame=AA",
       "is not a number"},
      {"2026-12-09T10:46:37.506243Z read pid=1 tid=2 channel=0 size=248 result=3 ns=9 cmd=86 "
       "reply=AA0",
       "odd number"},
      {"2026-12-09T10:46:37.506243Z read pid=1 tid=2 channel=0 size=248 result=3 ns=9 cmd=86 "
       "reply=AAG0",
       "not hex"},
  };
  for (const auto& c : cases) {
    const auto parsed = trace::parseLine(c.line);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.line;
    EXPECT_NE(std::get<std::string>(parsed).find(c.why), std::string::npos)
        << std::get<std::string>(parsed);
  }
  const auto note = trace::parseLine(
      "2026-12-09T10:46:44.429299Z note pid=40 from=spy text=cannot load C:\\a b\\Tevra.dll");
  ASSERT_TRUE(std::holds_alternative<trace::LogLine>(note));
  EXPECT_EQ(std::get<trace::LogLine>(note).field("text"), "cannot load C:\\a b\\Tevra.dll");
}

TEST(TraceMask, HidesKeysAndTheXorByteOnly) {
  const std::string prefix =
      "2026-12-09T10:46:37.506243Z write pid=1 tid=2 channel=0 length=16 result=16 ns=9 cmd=20 "
      "frame=";
  const struct {
    std::string frame;
    std::string masked;
  } cases[] = {
      {"AA000A20000104A0A1A2A3A4A52EBB",
       "AA000A20000104************"
       "**BB"},
      {"AA000D2300040102030405060A00000027BB",
       "AA000D230004************"
       "0A000000**BB"},
      // Cut short inside the key: everything after the code is hidden.
      {"AA000A20000104A0A1A2", "AA000A20************"},
      // No key in the frame: the line as it was.
      {"AA00018687BB", "AA00018687BB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace::maskKeys(prefix + c.frame), prefix + c.masked) << c.frame;
  }
  // A copy of the frame in a later text= is not the frame's field.
  const std::string copy = " text= frame=" + cases[0].frame;
  EXPECT_EQ(trace::maskKeys(prefix + cases[0].frame + copy), prefix + cases[0].masked + copy);
  const std::string masked = trace::maskKeys(prefix + cases[0].frame);
  const auto line = std::get<trace::LogLine>(trace::parseLine(masked));
  EXPECT_EQ(decodeCommand(splitHex(*line.field("frame"))).fields.back().second,
            splitHex("************"));
}

TEST(BinaryFiles, BitnessFromTheHeader) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "vexa-cli-bits";
  fs::create_directories(dir);
  auto file = [&](const char* name, std::string bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  };
  std::string pe(0x100, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  std::string pe32 = pe, pe64 = pe;
  pe32[0x40 + 24] = 0x0B, pe32[0x40 + 25] = 0x01;
  pe64[0x40 + 24] = 0x0B, pe64[0x40 + 25] = 0x02;
  EXPECT_EQ(sys::bitsOfFile(file("elf32", std::string("\x7f"
                                                      "ELF\x01",
                                                      5))),
            32);
  EXPECT_EQ(sys::bitsOfFile(file("elf64", std::string("\x7f"
                                                      "ELF\x02",
                                                      5))),
            64);
  EXPECT_EQ(sys::bitsOfFile(file("pe32", pe32)), 32);
  EXPECT_EQ(sys::bitsOfFile(file("pe64", pe64)), 64);
  EXPECT_EQ(sys::bitsOfFile(file("text", "not a library")), sys::kUnknownBits);
  EXPECT_EQ(sys::bitsOfFile((dir / "absent").string()), sys::kUnknownBits);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexa::cli
