// The Ultralight's row of the card types (all its models): its field-file
// entry and its card images.
#include <algorithm>
#include <array>

#include "cards/card_type.h"
#include "cards/ultralight.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

namespace ci = card_image;

// Pairs a model with its field-file name. The position in kModels is the model index that
// fromEntry receives and modelOf returns.
struct ModelName {
  UltralightType model;
  std::string_view name;
};
constexpr ModelName kModels[] = {
    {UltralightType::kUltralight, "ultralight"},
    {UltralightType::kUltralightEv1_11, "ultralight-ev1-11"},
    {UltralightType::kUltralightEv1_21, "ultralight-ev1-21"},
    {UltralightType::kNtag213, "ntag213"},
    {UltralightType::kNtag215, "ntag215"},
    {UltralightType::kNtag216, "ntag216"},
};
// Built at compile time from kModels, so each name sits at its model's index.
constexpr auto kNames = [] {
  std::array<std::string_view, std::size(kModels)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kModels[i].name;
  return names;
}();
// A dump of a type the tool did not tell, with the Ultralight's pages.
constexpr unsigned kUltralightPages = 16;

// The index of the card's model in kModels, which matches its name in kNames.
std::size_t modelOf(const Card& card) {
  const UltralightType model = static_cast<const Ultralight&>(card).model();
  return static_cast<std::size_t>(
      std::find_if(std::begin(kModels), std::end(kModels),
                   [&](const ModelName& m) { return m.model == model; }) -
      std::begin(kModels));
}

// The UID must be 7 bytes. Pages start from factory memory and each page given overlays it.
// setMemory then rewrites the UID bytes, so pages 0 to 2 of the entry cannot contradict the uid
// key.
std::unique_ptr<Card> fromEntry(const EntryReader& node, std::size_t model) {
  node.onlyKeys({"type", "name", "uid", "pages"});
  auto card =
      std::make_unique<Ultralight>(kModels[model].model, node.at("uid").bytes(kDoubleUidSize));
  if (node.has("pages")) {
    Bytes memory = card->memory();
    readBlocks(node.at("pages"), static_cast<std::size_t>(card->pageCount()), Ultralight::kPageSize,
               [&](std::size_t i, const Bytes& b) {
                 std::copy(b.begin(), b.end(), memory.begin() + i * Ultralight::kPageSize);
               });
    card->setMemory(memory);
  }
  return card;
}

void toEntry(const Card& card, EntryWriter& out) {
  const auto& c = static_cast<const Ultralight&>(card);
  out.entry["uid"] = toHex(c.uid());
  out.entry["pages"] = blocksJson(c.memory(), Ultralight::kPageSize);
}

// A dump of unknown type with 16 pages is taken as a plain Ultralight. Any other unknown or
// unemulated model throws, naming the model when the library knows it.
std::unique_ptr<Ultralight> ultralightOf(const ci::UltralightImage& image,
                                         const std::string& file) {
  UltralightType model = image.type;
  if (model == UltralightType::kUnknown && image.page_count() == kUltralightPages) {
    model = UltralightType::kUltralight;
  }
  if (!Ultralight::emulates(model)) {
    const ci::UltralightModel* m = ci::ultralight_model(image.type);
    throw ImageProblem(file +
                       ": the reader emulates the Ultralight, Ultralight EV1 and NTAG213/215/216, "
                       "not " +
                       std::string(m ? m->name : "this card"));
  }
  const Bytes uid = image.card_uid();
  if (uid.size() != kDoubleUidSize) throw ImageProblem(file + ": no 7-byte UID in the image");
  auto card = std::make_unique<Ultralight>(model, uid);
  card->setMemory(image.pages);
  // Pages the dump did not read, or does not have, are not known.
  card->setPagesKnown(static_cast<int>(
      std::min(image.pages_read.value_or(image.page_count()), image.page_count())));
  return card;
}

std::unique_ptr<Card> fromImage(const ci::CardImage& any, const std::string& file) {
  return ultralightOf(std::get<ci::UltralightImage>(any), file);
}

// A missing or empty Ultralight image is replaced with the card's memory, and pages_read is set
// only when some pages are unknown.
void toImage(const Card& card, ci::CardImage& any) {
  const auto& c = static_cast<const Ultralight&>(card);
  if (!std::holds_alternative<ci::UltralightImage>(any) ||
      std::get<ci::UltralightImage>(any).pages.empty()) {
    ci::UltralightImage made;
    made.type = c.model();
    made.pages = c.memory();
    if (c.pagesKnown() < c.pageCount()) made.pages_read = static_cast<unsigned>(c.pagesKnown());
    any = std::move(made);
    return;
  }
  // Bytes the card has not changed since it was made from the image (a
  // clone's UID bytes, pages not read) go back as the image has them.
  auto& image = std::get<ci::UltralightImage>(any);
  // Rebuilds the memory the image would load to; the file name is used only in error messages, so
  // an empty one is passed.
  const Bytes loaded = ultralightOf(image, {})->memory();
  const Bytes& now = c.memory();
  // Only bytes the card has changed are written back, over the shorter of the two lengths.
  for (std::size_t i = 0; i < image.pages.size() && i < now.size(); ++i) {
    if (now[i] != loaded[i]) image.pages[i] = now[i];
  }
}

constexpr CardTypeRow kRow = {
    .names = kNames,
    .fromEntry = fromEntry,
    .toEntry = toEntry,
    .modelOf = modelOf,
    .imageType = ci::CardType::kUltralight,
    .fromImage = fromImage,
    .toImage = toImage,
};

}  // namespace

// The single static row is shared by every model.
const CardTypeRow& Ultralight::cardType() { return kRow; }

}  // namespace vexa::virtual_reader
