#include "transport/transport_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vexa/card_image/formats.hpp>

#include "field/card_images.h"
#include "field/default_field.h"
#include "field/field_file.h"
#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

constexpr const char* kPrefix = "vexa virtual reader: ";
// A frame longer than this cannot come from the library; it is answered
// as malformed without being copied whole.
constexpr std::int32_t kMaxFrame = 4096;
// The lock file beside the field file.
constexpr const char* kLockSuffix = ".lock";
// The most a field file may hold: a field of many 4K cards is a few hundred
// kilobytes; anything longer (or endless) is no field file.
constexpr std::uintmax_t kMaxFieldFileSize = card_image::kMaxFileSize;
constexpr const char* kBuiltInField = "(built-in)";

bool isSet(const char* value) { return value && *value && std::string(value) != "0"; }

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
    lock_ = std::make_unique<ProcessLock>(path + kLockSuffix);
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
  } else if (auto problem = readFieldFile(reader_.state, reader_.field, lastSaved_)) {
    fail(std::move(*problem));
  } else {
    persisting_ = settings_.persist;
  }
  if (lock_) {
    noteFileState();
    lock_->release();
  }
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
  VirtualReader::FrameExchange exchange = reader_.exchange(bytes);
  if (persisting_) leaveSharedField();
  if (settings_.trace) say("-> " + exchange.name + ": " + toSpacedHex(bytes));
  if (exchange.answered) {
    if (settings_.trace) {
      say("<- " + exchange.name + ": status " + toHex(Bytes{exchange.status}) + ": " +
          toSpacedHex(exchange.reply));
    }
    pendingReply_ = std::move(exchange.reply);
  } else if (settings_.trace) {
    say("<- " + exchange.name + ": no answer, frame for another address");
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
