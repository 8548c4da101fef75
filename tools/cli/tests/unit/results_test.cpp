// The same number means different things from different functions, and
// the reader's codes are explained only for the virtual reader.
#include "results.h"

#include <gtest/gtest.h>

#include "fake_reader.h"

namespace vexa::cli {
namespace {

using testing::FakeReader;

struct MeaningCase {
  Fn fn;
  int result;
  const char* meaning;  // a part of it; "" for the reader's status
};

class LibraryCodes : public ::testing::TestWithParam<MeaningCase> {};

TEST_P(LibraryCodes, DependOnTheFunction) {
  const MeaningCase& c = GetParam();
  const auto meaning = libraryMeaning(c.fn, c.result);
  if (*c.meaning == '\0') {
    EXPECT_FALSE(meaning) << functionName(c.fn) << " " << c.result << ": " << *meaning;
  } else {
    ASSERT_TRUE(meaning) << functionName(c.fn) << " " << c.result;
    EXPECT_NE(meaning->find(c.meaning), std::string::npos) << *meaning;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, LibraryCodes,
    ::testing::Values(
        MeaningCase{Fn::MF_Select, 0, "success"}, MeaningCase{Fn::MF_Select, 5, "no reply"},
        // MF_Read returns a foreign reply's status: 5 is the reader's.
        MeaningCase{Fn::MF_Read, 5, ""}, MeaningCase{Fn::MF_Select, 1, ""},
        MeaningCase{Fn::ISO15693_Inventory, 2, "no reply"},
        MeaningCase{Fn::ISO15693_Inventory, 5, "does not answer the request"},
        MeaningCase{Fn::MF_Request, 4, "no card answered"}, MeaningCase{Fn::MF_Halt, 4, ""},
        MeaningCase{Fn::MF_Write, 10, "out of range"}, MeaningCase{Fn::MF_Select, 10, ""},
        MeaningCase{Fn::ISO15693_GetSysInfo, 2, "no reply"}, MeaningCase{Fn::MF_Halt, -1, ""}));

TEST(ReaderCodes, NumbersOnlyForAReaderThatIsNotTheVirtualOne) {
  FakeReader reader;
  Meanings m(reader);
  EXPECT_EQ(m.describe(Fn::MF_Read, 1, 0x82),
            "MF_Read returned 1: the reader's status 1, or no reply from the reader (detail 0x82)");
  EXPECT_EQ(m.result(Fn::MF_Halt, 4), "the reader's status 4");
  EXPECT_FALSE(m.detail(0x82));
}

TEST(ReaderCodes, TheVirtualReadersMeaningsOnceItIsRecognised) {
  FakeReader reader;
  reader.playsVirtualReader = true;
  Meanings m(reader);
  EXPECT_EQ(m.describe(Fn::MF_Read, 1, 0x82),
            "MF_Read returned 1: the command failed, or no reply from the reader: authentication "
            "failed (wrong key) (detail 0x82)");
  EXPECT_EQ(m.result(Fn::MF_Halt, 4), "unknown command code");
}

TEST(Catalogue, NamesAndDetailParameters) {
  EXPECT_EQ(functionName(Fn::GetRecData), "GetRecData");
  EXPECT_EQ(functionName(Fn::UL_Request), "UL_Request");
  EXPECT_EQ(kFunctionCount, 42u);
  EXPECT_EQ(facts(Fn::MF_Read).detail, 4);    // data
  EXPECT_EQ(facts(Fn::MF_Getsnr).detail, 2);  // info
  EXPECT_EQ(facts(Fn::MF_Halt).detail, catalogue::kNoParameter);
  // MF_Request's own result stands in for every status but 0, 1 included.
  EXPECT_EQ(facts(Fn::MF_Request).resultOfStatusOne(), 4);
  EXPECT_EQ(facts(Fn::MF_Read).resultOfStatusOne(), 1);
}

}  // namespace
}  // namespace vexa::cli
