#include "transport/transport_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vexa/card_image/formats.hpp>

#include "field/default_field.h"
#include "files/card_images.h"
#include "files/field_file.h"
#include "transport/field_edits.h"
#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

constexpr const char* kPrefix = "vexa virtual reader: ";
// A frame longer than this cannot come from the library; it is answered
// as malformed without being copied whole.
constexpr std::int32_t kMaxFrame = 4096;
// The most a field file may hold: a field of many 4K cards is a few hundred
// kilobytes; anything longer (or endless) is no field file.
constexpr std::uintmax_t kMaxFieldFileSize = card_image::kMaxFileSize;
constexpr const char* kBuiltInField = "(built-in)";

bool isSet(const char* value) { return value && *value && std::string(value) != "0"; }

// The lock file's generation, read without the lock (a process that only
// follows the field takes no lock); none when it cannot be read, as while
// another process holds the lock on Windows. A torn read only makes the
// field load once more.
std::optional<std::uint64_t> peekGeneration(const std::string& lockFile) {
  std::ifstream in(lockFile, std::ios::binary);
  std::uint64_t value = 0;
  if (!in.read(reinterpret_cast<char*>(&value), sizeof value)) return std::nullopt;
  return value;
}

// The reader's part of a field file (settings and faults).
std::string readerTextOf(const ReaderState& state) { return fieldToText(state, Field{}); }

// splitmix64: the lost replies follow from the seed alone, on every system.
constexpr std::uint64_t kMixIncrement = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMixMultiplier1 = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kMixMultiplier2 = 0x94D049BB133111EBULL;
constexpr int kMixShift1 = 30;
constexpr int kMixShift2 = 27;
constexpr int kMixShift3 = 31;
// The 53 high bits of a draw make a number from 0 up to (not including) 1.
constexpr int kFractionShift = 11;
constexpr double kFractionScale = 1.0 / 9007199254740992.0;  // 2^-53

std::uint64_t nextDraw(std::uint64_t& state) {
  std::uint64_t z = (state += kMixIncrement);
  z = (z ^ (z >> kMixShift1)) * kMixMultiplier1;
  z = (z ^ (z >> kMixShift2)) * kMixMultiplier2;
  return z ^ (z >> kMixShift3);
}

}  // namespace

TransportSettings TransportSettings::fromEnvironment() {
  TransportSettings s;
  if (const char* path = std::getenv(kFieldVariable)) s.fieldPath = path;
  s.persist = isSet(std::getenv(kPersistVariable));
  s.trace = isSet(std::getenv(kTraceVariable));
  return s;
}

TransportSession::TransportSession(TransportSettings settings, Sink diagnostics)
    : settings_(std::move(settings)), diagnostics_(std::move(diagnostics)) {
  if (settings_.trace) reader_.onEvent = [this](const std::string& line) { say(line); };
  load();
}

void TransportSession::say(const std::string& line) const {
  if (diagnostics_) diagnostics_(kPrefix + line);
}

std::optional<std::string> TransportSession::readFieldFile(ReaderState& state, Field& field,
                                                           FieldFiles& files) const {
  const std::string& path = settings_.fieldPath;
  std::string content;
  try {
    content = card_image::read_file(path, kMaxFieldFileSize);
  } catch (const card_image::Error& e) {
    return std::string("field file ") + e.what();
  }
  if (auto problem = loadFieldFile(path, content, state, field)) {
    return "field file " + path + ": " + *problem;
  }
  files = fieldFilesOf(state, field);
  // The text as read: a file this reader wrote compares equal to what it
  // would write now, without writing it out once more.
  if (!field.isCardImage) files.fieldText = content;
  return std::nullopt;
}

void TransportSession::fail(std::string problem) {
  if (problem_ == problem) return;  // said already
  problem_ = std::move(problem);
  problemReported_ = false;
}

void TransportSession::sayProblemOnce() {
  if (!problem_ || problemReported_) return;
  say(*problem_);
  problemReported_ = true;
}

void TransportSession::load() {
  const std::string& path = settings_.fieldPath;
  if (path.empty()) {
    fillDefaultField(reader_.field);
    return;
  }
  if (settings_.persist) {
    lock_ = std::make_unique<ProcessLock>(path + kFieldLockSuffix);
    if (const std::string problem = lock_->acquire(); !problem.empty()) {
      fail("field file " + path + ": cannot lock the field: " + problem);
      return;
    }
  }
  std::error_code ec;
  if (settings_.persist && !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    // A field to keep that does not exist yet starts as the built-in one.
    fillDefaultField(reader_.field);
    persisting_ = true;
    if (const std::string problem = saveIfChanged(); !problem.empty()) {
      persisting_ = false;
      fail("field file " + path + ": cannot write the built-in field there: " + problem);
    }
  } else {
    if (!settings_.persist) {
      // Before reading: a change after this is seen at the next exchange.
      stamp_ = stampOf(path);
      peekedGeneration_ = peekGeneration(path + kFieldLockSuffix);
    }
    if (auto problem = readFieldFile(reader_.state, reader_.field, lastSaved_)) {
      fail(std::move(*problem));
    } else {
      persisting_ = settings_.persist;
      noteEntries();
    }
  }
  if (lock_) {
    noteFileState();
    lock_->release();
  }
}

void TransportSession::noteEntries() {
  loadedEntries_.clear();
  for (const auto& card : reader_.field.cards) {
    loadedEntries_[cardIdentity(*card)] = cardEntryText(*card);
  }
  loadedReaderText_ = readerTextOf(reader_.state);
}

void TransportSession::followFieldFile() {
  const std::string& path = settings_.fieldPath;
  const FileStamp stamp = stampOf(path);
  const auto generation = peekGeneration(path + kFieldLockSuffix);
  if (stamp == stamp_ && (!generation || generation == peekedGeneration_)) return;
  stamp_ = stamp;
  if (generation) peekedGeneration_ = generation;
  ReaderState state = reader_.state;
  Field field;
  FieldFiles files;
  if (auto problem = readFieldFile(state, field, files)) {
    // Half a change, or a mistake: the exchanges fail until it loads.
    fail(std::move(*problem));
    return;
  }
  problem_.reset();
  takeReloadedField(std::move(state), std::move(field));
}

void TransportSession::takeReloadedField(ReaderState state, Field field) {
  // A card whose entry in the file is as this process last read it is the
  // same card, with what this process did to it (its memory and its
  // protocol state); any other card is as the file has it, freshly in the
  // field. The reader's settings likewise.
  std::map<std::string, std::string> entries;
  for (auto& card : field.cards) {
    const std::string identity = cardIdentity(*card);
    std::string entry = cardEntryText(*card);
    const auto before = loadedEntries_.find(identity);
    if (before != loadedEntries_.end() && before->second == entry) {
      for (auto& kept : reader_.field.cards) {
        if (kept && &kept->type() == &card->type() && cardIdentity(*kept) == identity) {
          card = std::move(kept);
          break;
        }
      }
    }
    entries[identity] = std::move(entry);
  }
  reader_.field.cards = std::move(field.cards);
  reader_.field.isCardImage = field.isCardImage;
  loadedEntries_ = std::move(entries);
  std::string readerText = readerTextOf(state);
  if (readerText != loadedReaderText_) reader_.state = std::move(state);
  loadedReaderText_ = std::move(readerText);
}

void TransportSession::syncFaults() {
  if (reader_.state.faults == faults_) return;
  faults_ = reader_.state.faults;
  exchangesSinceFaults_ = 0;
  cardLeft_ = false;
  dropState_ = faults_.dropSeed;
}

void TransportSession::cardMayLeave(const VirtualReader::FrameExchange& exchange) {
  if (!faults_.cardLeaves || cardLeft_ || !exchange.answered) return;
  const Faults::CardLeaves& leaves = *faults_.cardLeaves;
  ++exchangesSinceFaults_;
  const bool byCount = leaves.afterExchanges && exchangesSinceFaults_ >= *leaves.afterExchanges;
  const bool byCommand = leaves.afterCommand && exchange.command == *leaves.afterCommand;
  if (!byCount && !byCommand) return;
  cardLeft_ = true;
  auto& cards = reader_.field.cards;
  const auto gone = std::remove_if(cards.begin(), cards.end(), [&](const auto& card) {
    return cardIdentity(*card) == leaves.uid;
  });
  if (gone == cards.end()) return;
  cards.erase(gone, cards.end());
  if (settings_.trace) say("fault: the card " + leaves.uid + " left the field");
}

bool TransportSession::replyLost() {
  if (faults_.dropShare <= 0) return false;
  const double draw = static_cast<double>(nextDraw(dropState_) >> kFractionShift) * kFractionScale;
  return draw < faults_.dropShare;
}

void TransportSession::noteFileState() {
  generation_ = lock_->generation();
  stamp_ = stampOf(settings_.fieldPath);
}

bool TransportSession::enterSharedField() {
  if (const std::string problem = lock_->acquire(); !problem.empty()) {
    fail("field file " + settings_.fieldPath + ": cannot lock the field: " + problem);
    return false;
  }
  if (lock_->generation() == generation_ && stampOf(settings_.fieldPath) == stamp_) {
    problem_.reset();
    return true;
  }
  ReaderState state = reader_.state;
  Field field;
  FieldFiles files;
  if (auto problem = readFieldFile(state, field, files)) {
    // Someone broke the file: leave it as it is for them to mend, and do
    // nothing until it loads again (the next exchange tries).
    fail(std::move(*problem));
    lock_->release();
    return false;
  }
  problem_.reset();
  field.adoptProtocolStates(reader_.field);
  reader_.state = state;
  reader_.field.cards = std::move(field.cards);
  reader_.field.isCardImage = field.isCardImage;
  lastSaved_ = std::move(files);
  noteFileState();
  return true;
}

void TransportSession::leaveSharedField() {
  if (const std::string problem = saveIfChanged(); !problem.empty()) {
    if (!saveProblemReported_) say("cannot save the field: " + problem);
    saveProblemReported_ = true;
  } else {
    saveProblemReported_ = false;
  }
  lock_->release();
}

void TransportSession::reportLosses() {
  for (const auto& card : reader_.field.cards) {
    for (const std::string& loss : imageLossesOf(*card)) {
      const std::string line =
          imageFileOf(*card)->first + ": saved without what its format cannot keep: " + loss;
      if (lossesReported_.insert(line).second) say(line);
    }
  }
}

std::string TransportSession::saveIfChanged() {
  if (!persisting_) return {};
  // Also when the files come out as they were: a change they cannot keep
  // leaves their bytes alone.
  FieldFiles files;
  try {
    reportLosses();
    files = fieldFilesOf(reader_.state, reader_.field);
  } catch (const card_image::Error& e) {
    return e.what();
  }
  if (files == lastSaved_) return {};
  // The images first, then the field file that names them.
  for (const auto& image : files.images) {
    const auto before = std::find_if(lastSaved_.images.begin(), lastSaved_.images.end(),
                                     [&](const auto& saved) { return saved.first == image.first; });
    if (before != lastSaved_.images.end() && before->second == image.second) continue;
    if (std::string problem = replaceFileAtomically(image.first, image.second); !problem.empty()) {
      return problem;
    }
  }
  if (!reader_.field.isCardImage && files.fieldText != lastSaved_.fieldText) {
    if (std::string problem = replaceFileAtomically(settings_.fieldPath, files.fieldText);
        !problem.empty()) {
      return problem;
    }
  }
  lastSaved_ = std::move(files);
  lock_->setGeneration(lock_->generation() + 1);
  noteFileState();
  return {};
}

std::int32_t TransportSession::write(const std::uint8_t* frame, std::int32_t length) {
  if (!frame || length <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  pendingReply_.clear();
  if (!settings_.persist && !settings_.fieldPath.empty()) followFieldFile();
  // A field that does not load: the frame goes nowhere.
  if (problem_ && !persisting_) {
    sayProblemOnce();
    return 0;
  }
  if (persisting_ && !enterSharedField()) {
    sayProblemOnce();
    return 0;
  }
  const ByteView bytes(frame, static_cast<std::size_t>(std::min(length, kMaxFrame)));
  syncFaults();
  VirtualReader::FrameExchange exchange = reader_.exchange(bytes);
  cardMayLeave(exchange);
  if (persisting_) leaveSharedField();
  if (settings_.trace) say("-> " + exchange.name + ": " + toSpacedHex(bytes));
  if (exchange.answered) {
    if (settings_.trace) {
      say("<- " + exchange.name + ": status " + toHex(Bytes{exchange.status}) + ": " +
          toSpacedHex(exchange.reply));
    }
    if (replyLost()) {
      if (settings_.trace) say("fault: the reply to " + exchange.name + " was lost");
    } else {
      pendingReply_ = std::move(exchange.reply);
    }
  } else if (settings_.trace) {
    say("<- " + exchange.name + ": no answer, frame for another address");
  }
  if (faults_.replyDelayMs != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(faults_.replyDelayMs));
  }
  return length;
}

std::int32_t TransportSession::read(std::uint8_t* reply, std::int32_t size) {
  if (!reply || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto n = std::min<std::size_t>(pendingReply_.size(), static_cast<std::size_t>(size));
  std::copy_n(pendingReply_.begin(), n, reply);
  pendingReply_.clear();
  return static_cast<std::int32_t>(n);
}

std::string TransportSession::status() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string field =
      settings_.fieldPath.empty() ? std::string(kBuiltInField) : settings_.fieldPath;
  if (problem_) return "state=failed field=" + field + " problem=" + *problem_;
  return "state=ready field=" + field + " persist=" + (persisting_ ? "on" : "off");
}

TransportSession& processSession() {
  // Never destroyed: the application may still call in while the process
  // winds down.
  static TransportSession* session =
      new TransportSession(TransportSettings::fromEnvironment(), [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
      });
  return *session;
}

}  // namespace vexa::virtual_reader
