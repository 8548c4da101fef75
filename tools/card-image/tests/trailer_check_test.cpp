// Which trailers may be written: each of the eight trailer conditions, and
// access bytes whose inverted copies do not match.
#include "vexa/card_image/trailer_check.hpp"

#include <gtest/gtest.h>

namespace vexa::card_image {
namespace {

TEST(TrailerCheck, OnlyConditionsThatKeepTheAccessBitsWritablePass) {
  // C1C2C3 of the trailer: 001 (key A), 011 and 101 (key B) may write the
  // access bits again; the other five never.
  const TrailerRisk expected[] = {TrailerRisk::kIrreversible, TrailerRisk::kNone,
                                  TrailerRisk::kIrreversible, TrailerRisk::kNone,
                                  TrailerRisk::kIrreversible, TrailerRisk::kNone,
                                  TrailerRisk::kIrreversible, TrailerRisk::kIrreversible};
  for (std::uint8_t condition = 0; condition < 8; ++condition) {
    AccessConditions access;
    access.groups[kTrailerGroup] = condition;
    const auto bytes = access.encode();
    const TrailerCheck check = check_trailer_access(bytes);
    EXPECT_EQ(check.risk, expected[condition]) << int{condition};
    EXPECT_EQ(check.reason.empty(), check.risk == TrailerRisk::kNone) << int{condition};
  }
  const std::array<std::uint8_t, kAccessSize> malformed = {0xFF, 0xFF, 0xFF};
  const TrailerCheck check = check_trailer_access(malformed);
  EXPECT_EQ(check.risk, TrailerRisk::kMalformed);
  EXPECT_NE(check.reason.find("FFFFFF are malformed"), std::string::npos) << check.reason;
}

}  // namespace
}  // namespace vexa::card_image
