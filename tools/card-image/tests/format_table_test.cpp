// The table of formats: every row complete, its sniff alone recognising
// what its writer writes, its files read back to the same bytes; and the
// format tables of docs/card-images.md naming the table's formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "../src/internal.hpp"
#include "samples.hpp"

namespace vexa::card_image {
namespace {

// Two samples a card type, at different sizes. The 4K Classic sample passes true, the variant with
// unknown parts: an unknown key B in sector 0 and unread sector 15.
std::vector<CardImage> samples_of(CardType type) {
  switch (type) {
    case CardType::kClassic:
      return {testing::classic_sample(ClassicSize::kMini),
              testing::classic_sample(ClassicSize::k4K, true)};
    case CardType::kUltralight:
      return {testing::ultralight_sample(UltralightType::kUltralight),
              testing::ultralight_sample(UltralightType::kNtag215)};
    case CardType::kIso15693:
      return {testing::iso15693_sample(4, 28), testing::iso15693_sample(8, 8)};
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

// Upper-casing names and extensions shows that both lookups ignore case.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Rows must follow kAllFormats' order, and format_info must hand back the row itself (same
// address). Names and extensions must each be unique, and every extension is a dot plus at least
// one character. For each supported card type, a file written by a row must be claimed by that
// row's sniff alone. Read back, it must give the same format and rewrite to identical bytes.
TEST(FormatTable, EveryRowIsCompleteAndReadsBackWhatItWrites) {
  const auto rows = detail::format_rows();
  ASSERT_EQ(rows.size(), kAllFormats.size());
  std::set<std::string_view> names, extensions;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FormatInfo& info = rows[i].info;
    SCOPED_TRACE(info.name);
    EXPECT_EQ(kAllFormats[i], info.format);
    EXPECT_EQ(&format_info(info.format), &info);
    EXPECT_FALSE(info.description.empty());
    EXPECT_TRUE(names.insert(info.name).second) << "a name twice";
    EXPECT_EQ(format_from_name(upper(info.name)), info.format);
    ASSERT_FALSE(info.extensions.empty());
    for (std::string_view ext : info.extensions) {
      EXPECT_TRUE(ext.size() > 1 && ext.front() == '.') << ext;
      EXPECT_TRUE(extensions.insert(ext).second) << ext << " twice";
      EXPECT_EQ(format_from_extension("card" + upper(ext)), info.format) << ext;
    }
    ASSERT_FALSE(info.cards.empty());
    for (CardType type : info.cards) {
      for (const CardImage& image : samples_of(type)) {
        SCOPED_TRACE(card_type_name(type));
        const std::string file = write_image(image, info.format);
        for (const auto& other : rows)
          EXPECT_EQ(other.sniff(file), &other == &rows[i]) << "the sniff of " << other.info.name;
        ReadOptions options;  // what a raw image does not say
        options.card_type = type;
        const auto* tag = std::get_if<Iso15693Image>(&image);
        // A raw ISO 15693 file cannot say its block size, so it is passed in only where the format
        // does not tell it.
        if (tag && !info.tells_block_size) options.block_size = tag->block_size;
        const ReadResult back = parse_image(file, "card", options);
        EXPECT_EQ(back.format, info.format);
        // Byte-identical rewriting is stronger than image equality: it also pins how unknown bytes
        // are written.
        EXPECT_EQ(write_image(back.image, info.format), file);
        if (tag) {
          EXPECT_EQ(std::get<Iso15693Image>(back.image).block_size, tag->block_size);
        }
      }
    }
  }
}

// The Formats table has a row for each format (its name and extensions, in
// the table's order), and the tables of what is kept a column for each.
TEST(FormatTable, DocsListTheFormatsOfTheTable) {
  // VEXA_SOURCE_DIR is the source tree seen at configure time; the test is skipped rather than
  // failed when it has moved.
  const auto docs_path = std::filesystem::path(VEXA_SOURCE_DIR) / "docs" / "card-images.md";
  if (!std::filesystem::exists(docs_path))
    GTEST_SKIP() << "the sources are not where the build was configured";
  std::ifstream in(docs_path);
  const std::string docs((std::istreambuf_iterator<char>(in)), {});
  const std::size_t section = docs.find("\n## Formats\n");
  ASSERT_NE(section, std::string::npos);
  // The table runs from the first row starting "| `" after the Formats heading to the next blank
  // line.
  const std::size_t start = docs.find("\n| `", section);
  const std::string table = docs.substr(start, docs.find("\n\n", start) - start);
  std::size_t rows = 0;
  for (std::size_t at = table.find("\n| `"); at != std::string::npos;
       at = table.find("\n| `", at + 1))
    ++rows;
  EXPECT_EQ(rows, kAllFormats.size()) << table;
  std::size_t previous = 0;
  std::string columns;
  for (Format format : kAllFormats) {
    const FormatInfo& info = format_info(format);
    // For a format named n with extensions .a and .b, the expected row begins "| `n` | `.a`, `.b`
    // |".
    std::string row = "\n| `" + std::string(info.name) + "` | ";
    for (std::string_view ext : info.extensions)
      row += (ext == info.extensions.front() ? "`" : ", `") + std::string(ext) + "`";
    const std::size_t found = table.find(row + " |");
    // found >= previous makes the rows appear in the table's order, not just somewhere.
    EXPECT_TRUE(found != std::string::npos && found >= previous) << "no row, in order: " << row;
    if (found != std::string::npos) previous = found;
    columns += " `" + std::string(info.name) + "` |";
  }
  // Both headers must list every format name as a column, in table order, ending the line.
  for (const char* heading : {"| |", "| the image has |"})
    EXPECT_NE(docs.find(std::string("\n") + heading + columns + "\n"), std::string::npos)
        << "no table headed " << heading << columns;
}

}  // namespace
}  // namespace vexa::card_image
