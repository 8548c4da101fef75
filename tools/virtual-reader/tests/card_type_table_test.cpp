// Every row of the card-type table is complete: its names are its own, its
// field-file codec and (where it has one) its card-image conversion give
// back the card they were given: a card of each model, made from its name
// and identity, and the built-in field's cards.
#include <set>

#include "cards/card_type.h"
#include "field/default_field.h"
#include "files/field_file.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

std::unique_ptr<Card> cardFromEntry(const std::string& entry, std::string& problem) {
  ReaderState state;
  Field field;
  if (auto p = fieldFromText(R"({"cards": [)" + entry + "]}", state, field)) {
    problem = *p;
    return nullptr;
  }
  return std::move(field.cards.at(0));
}

// The card's codec and image conversion give it back.
void expectRoundTrips(const CardTypeRow& row, const Card& card, std::string_view name) {
  const std::string entry = cardEntryText(card);
  std::string problem;
  const auto read = cardFromEntry(entry, problem);
  ASSERT_NE(read, nullptr) << name << ": " << problem;
  EXPECT_EQ(cardEntryText(*read), entry) << name;
  if (!row.toImage) return;
  card_image::CardImage image;  // of no card yet: the row makes a whole one
  row.toImage(card, image);
  // The image, which the codec has no part in, tells a key the codec
  // leaves out on both ways.
  card_image::CardImage imageOfRead;
  row.toImage(*read, imageOfRead);
  EXPECT_TRUE(imageOfRead == image) << name << ": the codec loses part of the card";
  EXPECT_EQ(card_image::card_type_of(image), row.imageType) << name;
  const auto back = row.fromImage(image, std::string(name));
  back->name = card.name;  // the field file's, which no image holds
  EXPECT_EQ(cardEntryText(*back), entry) << name;
}

// Identities of each size a card has (4, 7 or 8 bytes): a card of each
// model is made with the first its entry takes.
constexpr const char* kIdentities[] = {"11223344", "04112233445566", "E004010011223344"};

TEST(CardTypeTable, EveryRowIsComplete) {
  Field builtIn;
  fillDefaultField(builtIn);
  std::set<std::string_view> names;
  for (const CardTypeRow* row : cardTypes()) {
    ASSERT_FALSE(row->names.empty());
    EXPECT_EQ(row->imageType.has_value(), row->fromImage && row->toImage) << row->names[0];
    // The built-in field's card of this type, with data in its memory.
    for (const auto& card : builtIn.cards) {
      if (&card->type() == row) expectRoundTrips(*row, *card, typeNameOf(*card));
    }
    for (std::string_view name : row->names) {
      EXPECT_TRUE(names.insert(name).second) << name << ": the name of two types";
      // The entry without its identity names the key the identity takes.
      const std::string bare = R"({"type": ")" + std::string(name) + R"("})";
      std::string problem;
      ASSERT_EQ(cardFromEntry(bare, problem), nullptr) << name;
      const std::size_t dot = problem.find('.');
      const std::string key = problem.substr(dot + 1, problem.find(':') - dot - 1);
      ASSERT_EQ(problem, "cards[0]." + key + ": missing") << name;
      std::unique_ptr<Card> card;
      for (const char* identity : kIdentities) {
        if (!card) {
          card = cardFromEntry(
              bare.substr(0, bare.size() - 1) + R"(, ")" + key + R"(": ")" + identity + R"("})",
              problem);
        }
      }
      ASSERT_NE(card, nullptr) << name << ": " << problem;
      EXPECT_EQ(typeNameOf(*card), name);
      expectRoundTrips(*row, *card, name);
    }
  }
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
