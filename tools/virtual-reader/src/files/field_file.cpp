/*
 * Converts a field file's JSON into a reader state and a list of cards and back, and loads any
 * opened file either as a field file or as one card image. fieldFromText walks the document
 * through EntryReader and builds the reader settings, faults and cards into copies, which it
 * commits only once every entry has read, so a failed read leaves the caller's state as it was.
 * Entries with an "image" key become cards from image files named relative to the field file's
 * directory; other entries are read by their type's row. loadFieldFile also requires that a loaded
 * field can be written back, by running fieldFilesOf before it commits.
 */
#include "files/field_file.h"

#include <nlohmann/json.hpp>
#include <vexa/card_image/formats.hpp>

#include "cards/card_type.h"
#include "files/card_images.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

using nlohmann::json;

constexpr int kJsonIndent = 2;

// The type named by an entry's "type".
const CardTypeRow& typeOf(const EntryReader& node, std::size_t& model) {
  // cardTypeNamed also sets `model`. On an unknown name, fail raises the problem that
  // fieldFromText catches, so the dereference below is only reached with a row.
  const EntryReader type = node.at("type");
  const CardTypeRow* row = cardTypeNamed(type.text(), model);
  if (!row) type.fail("unknown card type \"" + type.text() + "\"");
  return *row;
}

// A card whose memory is a card-image file, named relative to the field
// file; its type, if given, must be the image's (and tells the kind of
// card where the image's content leaves it open).
std::unique_ptr<Card> imageCardFrom(const EntryReader& node, const FieldFileContext& context) {
  // An image entry takes no keys for memory, because the card's memory comes from the file.
  node.onlyKeys({"type", "name", "image"});
  const EntryReader imageNode = node.at("image");
  const std::string reference = imageNode.text();
  std::size_t model = 0;
  const CardTypeRow* type = node.has("type") ? &typeOf(node, model) : nullptr;
  std::unique_ptr<Card> card;
  try {
    // The path is joined to the field file's directory, but the reference text is kept as written
    // so that saving names the same file. An ImageProblem is raised again at the "image" entry, so
    // the message points into the document.
    card = cardFromImageFile(context.directory / reference, reference, type);
  } catch (const ImageProblem& p) {
    imageNode.fail(p.what());
  }
  // If "type" names one type but the file holds another, the failure is placed at "type" and names
  // the kind the image holds.
  if (node.has("type") && node.at("type").text() != typeNameOf(*card)) {
    node.at("type").fail("the image holds a " + typeNameOf(*card));
  }
  return card;
}

// One entry of "cards": its type's row reads it.
std::unique_ptr<Card> cardFrom(const EntryReader& node, const FieldFileContext& context) {
  node.requireObject();
  std::unique_ptr<Card> card;
  if (node.has("image")) {
    card = imageCardFrom(node, context);
  } else {
    std::size_t model = 0;
    // `model` starts at 0; typeOf fills it in and the row's fromEntry receives it.
    card = typeOf(node, model).fromEntry(node, model);
  }
  // The name is applied after either path, so image cards and entry cards both carry one.
  if (node.has("name")) card->name = node.at("name").text();
  return card;
}

// The faults of the field file's "faults" object.
constexpr const char* kFaultsKey = "faults";

std::uint8_t commandCodeNamed(const EntryReader& node) {
  const std::string name = node.text();
  // An unknown name fails at this node, which names the entry in the message.
  if (const auto code = VirtualReader::commandCodeOf(name)) return *code;
  node.fail("no command of the reader is called \"" + name + "\"");
}

Faults faultsFrom(const EntryReader& node) {
  node.onlyKeys({"replyDelayMs", "dropReplies", "cardLeaves"});
  Faults f;
  if (node.has("replyDelayMs")) {
    f.replyDelayMs =
        static_cast<std::uint32_t>(node.at("replyDelayMs").number(0, Faults::kMostReplyDelayMs));
  }
  if (node.has("dropReplies")) {
    const EntryReader drop = node.at("dropReplies");
    drop.onlyKeys({"share", "seed"});
    const EntryReader share = drop.at("share");
    // "share" is required and must be a JSON number from 0 to 1: 0.25 passes, while 1.5 or the
    // string "0.5" fails.
    if (!share.value().is_number() || share.value().get<double>() < 0 ||
        share.value().get<double>() > 1) {
      share.fail("expected a number from 0 to 1");
    }
    f.dropShare = share.value().get<double>();
    // Without a "seed", dropSeed keeps the value Faults gives it.
    if (drop.has("seed")) f.dropSeed = drop.at("seed").number(0, UINT64_MAX);
  }
  if (node.has("cardLeaves")) {
    const EntryReader leaves = node.at("cardLeaves");
    leaves.onlyKeys({"uid", "afterExchanges", "afterCommand"});
    Faults::CardLeaves c;
    // The UID must be 1 to kDoubleUidSize+1 bytes and is stored as hex text.
    c.uid = toHex(leaves.at("uid").bytes(1, kDoubleUidSize + 1));
    if (leaves.has("afterExchanges")) {
      c.afterExchanges =
          static_cast<std::uint32_t>(leaves.at("afterExchanges").number(0, UINT32_MAX));
    }
    if (leaves.has("afterCommand")) c.afterCommand = commandCodeNamed(leaves.at("afterCommand"));
    // At least one trigger is required, and both may be given.
    if (!c.afterExchanges && !c.afterCommand)
      leaves.fail("expected afterExchanges or afterCommand");
    f.cardLeaves = std::move(c);
  }
  return f;
}

json faultsJson(const Faults& f) {
  json out = json::object();
  // A zero delay and a zero share are left out; the seed is always written with the share so it
  // survives a save.
  if (f.replyDelayMs != 0) out["replyDelayMs"] = f.replyDelayMs;
  if (f.dropShare > 0) out["dropReplies"] = {{"share", f.dropShare}, {"seed", f.dropSeed}};
  if (f.cardLeaves) {
    json c = {{"uid", f.cardLeaves->uid}};
    if (f.cardLeaves->afterExchanges) c["afterExchanges"] = *f.cardLeaves->afterExchanges;
    if (f.cardLeaves->afterCommand) {
      c["afterCommand"] = VirtualReader::commandName(*f.cardLeaves->afterCommand);
    }
    out["cardLeaves"] = std::move(c);
  }
  return out;
}

void readerFrom(const EntryReader& node, ReaderState& reader) {
  node.onlyKeys({"address", "speedCode", "serialNumber", "userInfo", "version"});
  // Each key is optional. The caller passes a copy of the current reader, so absent keys keep
  // their current values.
  if (node.has("address")) reader.address = node.at("address").byte();
  if (node.has("speedCode")) reader.speedCode = node.at("speedCode").byte();
  if (node.has("serialNumber")) {
    reader.serialNumber = node.at("serialNumber").array<ReaderState::kSerialSize>();
  }
  if (node.has("userInfo")) {
    // Up to kUserInfoSize bytes are accepted and the rest is zeroed, so 3 bytes leave the
    // remaining bytes of userInfo at 0.
    const Bytes info = node.at("userInfo").bytes(0, ReaderState::kUserInfoSize);
    reader.userInfo.fill(0);
    std::copy(info.begin(), info.end(), reader.userInfo.begin());
  }
  if (node.has("version")) reader.version = node.at("version").text();
}

json cardJson(const Card& card) {
  json out;
  out["type"] = typeNameOf(card);
  // An image card is saved as its type, its file reference and its name only, because its memory
  // lives in that file.
  if (const auto reference = imageReferenceOf(card)) {
    out["image"] = *reference;
  } else {
    EntryWriter writer{out};
    card.type().toEntry(card, writer);
  }
  if (!card.name.empty()) out["name"] = card.name;
  return out;
}

}  // namespace

std::string cardEntryText(const Card& card) {
  // For an image card the entry only names the file, so the image bytes as now written are
  // appended. The text then covers the card's whole state.
  std::string text = cardJson(card).dump();
  // A card from an image is named by its file: its memory is the file's.
  if (const auto image = imageFileOf(card)) text += image->second;
  return text;
}

std::optional<std::string> fieldFromText(const std::string& text, ReaderState& reader, Field& field,
                                         const FieldFileContext& context) {
  json document;
  try {
    // Malformed text throws here and is reported before anything is read.
    document = json::parse(text);
  } catch (const json::exception& e) {
    // parse_error, and out_of_range for a number too large for any type
    return std::string("not valid JSON: ") + e.what();
  }
  try {
    const EntryReader root(document, "");
    root.onlyKeys({"reader", "cards", kFaultsKey});
    // Reading starts from a copy of the reader so that missing settings stay as they are. Faults
    // are replaced whole, so a file without "faults" clears them.
    ReaderState newReader = reader;
    Field newField;
    if (root.has("reader")) readerFrom(root.at("reader"), newReader);
    newReader.faults = root.has(kFaultsKey) ? faultsFrom(root.at(kFaultsKey)) : Faults{};
    if (root.has("cards")) {
      const EntryReader cards = root.at("cards");
      // item(i) gives each card a reader that knows its place, so a failure names the card by
      // index.
      if (!cards.value().is_array()) cards.fail("expected an array of cards");
      for (std::size_t i = 0; i < cards.value().size(); ++i) {
        newField.cards.push_back(cardFrom(cards.item(i), context));
      }
    }
    // This point is reached only when every entry has read. Anything loaded through this path
    // counts as a field file, not a card image.
    reader = newReader;
    field.cards = std::move(newField.cards);
    field.isCardImage = false;
  } catch (const EntryProblem& p) {
    return std::string(p.what());
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string fieldToText(const ReaderState& reader, const Field& field) {
  json root;
  // Every reader setting is written, so a saved file states all of them.
  root["reader"] = {{"address", reader.address},
                    {"speedCode", reader.speedCode},
                    {"serialNumber", toHex(reader.serialNumber)},
                    {"userInfo", toHex(reader.userInfo)},
                    {"version", reader.version}};
  json cards = json::array();
  for (const auto& card : field.cards) cards.push_back(cardJson(*card));
  root["cards"] = std::move(cards);
  if (reader.faults.any()) root[kFaultsKey] = faultsJson(reader.faults);
  // The output is indented by two spaces and ends with a newline.
  return root.dump(kJsonIndent) + "\n";
}

std::optional<std::string> loadFieldFile(const std::filesystem::path& file,
                                         const std::string& content, ReaderState& reader,
                                         Field& field) {
  ReaderState newReader = reader;
  Field newField;
  // Non-JSON text, or a Proxmark3 dump, becomes a single card whose reference is the file's name
  // alone.
  if (!isCardImage(content, file)) {
    FieldFileContext context{file.parent_path()};
    if (auto problem = fieldFromText(content, newReader, newField, context)) return problem;
  } else {
    try {
      newField.cards.push_back(cardFromImage(content, file, file.filename().string()));
      // With isCardImage set, fieldFilesOf writes no field text, only the image.
      newField.isCardImage = true;
    } catch (const ImageProblem& p) {
      return std::string(p.what());
    }
  }
  // What loads must save: an image its own format cannot write back is no
  // field to work on.
  try {
    // The result is discarded. The call only checks that every image writes in its own format, and
    // a card_image::Error rejects the load before anything is committed.
    fieldFilesOf(newReader, newField);
  } catch (const card_image::Error& e) {
    return std::string(e.what());
  }
  reader = newReader;
  field.cards = std::move(newField.cards);
  field.isCardImage = newField.isCardImage;
  return std::nullopt;
}

FieldFiles fieldFilesOf(const ReaderState& reader, const Field& field) {
  FieldFiles files;
  // Each image card adds its file name and current bytes, whatever kind of field holds it.
  if (!field.isCardImage) files.fieldText = fieldToText(reader, field);
  for (const auto& card : field.cards) {
    if (auto image = imageFileOf(*card)) files.images.push_back(std::move(*image));
  }
  return files;
}

}  // namespace vexa::virtual_reader
