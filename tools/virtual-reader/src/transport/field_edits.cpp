/*
 * Puts cards into, takes them from and lists a field file that other processes may use. putCards
 * and takeCards go through a LockedField: open takes the lock and loads the field (or starts with
 * no cards when a new file is allowed), the caller changes field.cards, then save writes the file
 * whole and counts up the lock's generation. listCards loads without the lock. Each failure comes
 * back as a FieldEdit carrying a sim_result code and one line of problem.
 */
#include "transport/field_edits.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vexa/card_image/formats.hpp>

#include "cards/card_type.h"
#include "files/card_images.h"
#include "files/field_file.h"
#include "reader/virtual_reader.h"
#include "transport/platform.h"
#include "vexa_virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

namespace fs = std::filesystem;

// A caller that names no field file gets the one VEXA_SIM_FIELD names.
constexpr const char* kNoFieldNamed = "no field file named (VEXA_SIM_FIELD is not set)";

// The shape of every early return here: no cards, only the code and the one-line problem.
FieldEdit refused(int result, std::string problem) {
  FieldEdit edit;
  edit.result = result;
  edit.problem = std::move(problem);
  return edit;
}

// Uses the same cardIdentity text that putCards and takeCards match UIDs by.
CardListing listingOf(const Card& card) {
  return {cardIdentity(card), typeNameOf(card), card.name};
}

// A field file or card image read whole and loaded; the problem names it.
std::optional<std::string> loadFile(const std::string& path, ReaderState& state, Field& field) {
  std::string content;
  try {
    content = card_image::read_file(path, card_image::kMaxFileSize);
  } catch (const card_image::Error& e) {
    return std::string(e.what());
  }
  if (auto problem = loadFieldFile(path, content, state, field)) {
    return problem->starts_with(path) ? *problem : path + ": " + *problem;
  }
  return std::nullopt;
}

// symlink_status looks at a link itself, so a link whose target is gone still counts as existing
// and is loaded, not taken as a new field; a status that cannot be read counts as not existing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The field to change, under its lock: loaded, or with no cards when it
// does not exist yet (and `mayBeNew`).
class LockedField {
 public:
  explicit LockedField(const std::string& path) : path_(path), lock_(path + kFieldLockSuffix) {}
  ~LockedField() {
    // Only a lock that open took is released; a refusal before acquire leaves locked_ false.
    if (locked_) lock_.release();
  }
  LockedField(const LockedField&) = delete;
  LockedField& operator=(const LockedField&) = delete;

  std::optional<FieldEdit> open(bool mayBeNew) {
    // Checked before locking, since an empty path would lock a file named by the suffix alone.
    if (path_.empty()) return refused(sim_result::kBadInput, kNoFieldNamed);
    if (std::string problem = lock_.acquire(); !problem.empty()) {
      return refused(sim_result::kNotDone, "cannot lock the field " + path_ + ": " + problem);
    }
    locked_ = true;
    // For putCards a missing field is no error: the state keeps its defaults, the field has no
    // cards, and save creates the file.
    if (mayBeNew && !exists(path_)) return std::nullopt;
    if (auto problem = loadFile(path_, state, field)) {
      return refused(sim_result::kBadInput, "field file " + *problem);
    }
    // A card image loads into the same Field but is refused here, so no image file is ever
    // rewritten as a field.
    if (field.isCardImage) {
      return refused(sim_result::kBadInput, "field file " + path_ +
                                                ": a card image, not a field file; cards can be "
                                                "put into and taken from a field file only");
    }
    return std::nullopt;
  }

  // Replaces the file and counts up the generation; empty, or the problem.
  std::optional<FieldEdit> save() {
    const std::string text = fieldToText(state, field);
    // Refused before anything is written, so the old file stays as it was.
    if (text.size() > card_image::kMaxFileSize) {
      return refused(sim_result::kNotDone,
                     "field file " + path_ + ": not changed, it would grow past the " +
                         std::to_string(card_image::kMaxFileSize) + " bytes a field file may hold");
    }
    if (std::string problem = replaceFileAtomically(path_, text); !problem.empty()) {
      return refused(sim_result::kNotDone,
                     "field file " + path_ + ": not changed, it is as it was: " + problem);
    }
    // Counted up only after the file is replaced, so a process that sees the new number finds the
    // new file.
    lock_.setGeneration(lock_.generation() + 1);
    return std::nullopt;
  }

  fs::path directory() const { return fs::path(path_).parent_path(); }

  ReaderState state;
  Field field;

 private:
  std::string path_;
  ProcessLock lock_;
  bool locked_ = false;
};

}  // namespace

FieldEdit putCards(const std::string& fieldPath, const std::string& source) {
  ReaderState sourceState;
  Field sourceField;
  if (source.empty()) return refused(sim_result::kBadInput, "no card image or field file to put");
  if (auto problem = loadFile(source, sourceState, sourceField)) {
    return refused(sim_result::kBadInput, *problem);
  }
  LockedField target(fieldPath);
  if (auto refusal = target.open(true)) return *refusal;
  FieldEdit edit;
  auto& cards = target.field.cards;
  for (auto& card : sourceField.cards) {
    // Listing and UID are taken before the card is moved into the target field.
    referImageFrom(*card, target.directory());
    edit.cards.push_back(listingOf(*card));
    const std::string uid = cardIdentity(*card);
    const auto same = std::find_if(cards.begin(), cards.end(),
                                   [&](const auto& c) { return cardIdentity(*c) == uid; });
    // Replacing in place keeps the field's order of cards.
    if (same != cards.end()) {
      *same = std::move(card);
    } else {
      cards.push_back(std::move(card));
    }
  }
  if (auto refusal = target.save()) return *refusal;
  return edit;
}

FieldEdit takeCards(const std::string& fieldPath, const std::optional<std::string>& uid) {
  std::string wanted;
  if (uid) {
    // Read as bytes and written back by toHex, so the UID compares equal to cardIdentity's text
    // however it was spelled; no bytes at all is refused.
    const auto bytes = parseHex(*uid);
    if (!bytes || bytes->empty()) {
      return refused(sim_result::kBadInput, "UID " + *uid + ": not hex bytes");
    }
    wanted = toHex(*bytes);
  }
  LockedField target(fieldPath);
  if (auto refusal = target.open(false)) return *refusal;
  FieldEdit edit;
  auto& cards = target.field.cards;
  for (auto it = cards.begin(); it != cards.end();) {
    if (!uid || cardIdentity(**it) == wanted) {
      edit.cards.push_back(listingOf(**it));
      it = cards.erase(it);
    } else {
      ++it;
    }
  }
  // Only a named UID can miss; taking every card from an empty field succeeds with no cards.
  if (uid && edit.cards.empty()) {
    return refused(sim_result::kNoSuchCard,
                   "field file " + fieldPath + ": no card with UID " + wanted + " in the field");
  }
  // When nothing was taken the file and the generation stay, so other readers need not load it
  // again.
  if (!edit.cards.empty()) {
    if (auto refusal = target.save()) return *refusal;
  }
  return edit;
}

FieldEdit listCards(const std::string& fieldPath) {
  if (fieldPath.empty()) return refused(sim_result::kBadInput, kNoFieldNamed);
  ReaderState state;
  Field field;
  // Every save replaces the file whole: reading needs no lock.
  if (auto problem = loadFile(fieldPath, state, field)) {
    return refused(sim_result::kBadInput, "field file " + *problem);
  }
  FieldEdit edit;
  for (const auto& card : field.cards) edit.cards.push_back(listingOf(*card));
  return edit;
}

std::string listingJson(const std::vector<CardListing>& cards) {
  nlohmann::json out = nlohmann::json::array();
  for (const CardListing& c : cards) {
    out.push_back({{"uid", c.uid}, {"type", c.type}, {"name", c.name}});
  }
  return out.dump();
}

}  // namespace vexa::virtual_reader
