#include "transport/transport_session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot read field file ") + path + ": " + std::strerror(errno);
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return "cannot read field file " + path;
  if (auto problem = loadFieldFile(path, content.str(), state, field)) {
    return "field file " + path + ": " + *problem;
  }
  files = fieldFilesOf(state, field);
  // The text as read: a file this reader wrote compares equal to what it
  // would write now, without writing it out once more.
  if (!field.isCardImage) files.fieldText = content.str();
  return std::nullopt;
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
      say("cannot lock the field: " + problem + "; the field is empty");
      return;
    }
  }
  std::error_code ec;
  if (settings_.persist && !std::filesystem::exists(path, ec)) {
    // A field to keep that does not exist yet starts as the built-in one.
    fillDefaultField(reader_.field);
    persisting_ = true;
    saveIfChanged();
  } else if (auto problem = readFieldFile(reader_.state, reader_.field, lastSaved_)) {
    say(*problem + "; the field is empty");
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
  if (!persisting_) return true;
  if (const std::string problem = lock_->acquire(); !problem.empty()) {
    if (!lockProblemReported_) say("cannot lock the field: " + problem);
    lockProblemReported_ = true;
    return false;
  }
  lockProblemReported_ = false;
  if (lock_->generation() == generation_ && stampOf(settings_.fieldPath) == stamp_) return true;
  ReaderState state = reader_.state;
  Field field;
  FieldFiles files;
  if (auto problem = readFieldFile(state, field, files)) {
    // Someone broke the file: keep this process's field, leave the file as
    // it is for them to mend.
    say(*problem + "; no longer saving the field");
    persisting_ = false;
    lock_->release();
    return true;
  }
  field.adoptProtocolStates(reader_.field);
  reader_.state = state;
  reader_.field.cards = std::move(field.cards);
  reader_.field.isCardImage = field.isCardImage;
  lastSaved_ = std::move(files);
  noteFileState();
  return true;
}

void TransportSession::leaveSharedField() {
  if (!persisting_) return;
  saveIfChanged();
  lock_->release();
}

void TransportSession::saveIfChanged() {
  if (!persisting_) return;
  FieldFiles files = fieldFilesOf(reader_.state, reader_.field);
  if (files == lastSaved_) return;
  // The images first, then the field file that names them.
  std::string problem;
  for (const auto& image : files.images) {
    const auto before = std::find_if(lastSaved_.images.begin(), lastSaved_.images.end(),
                                     [&](const auto& saved) { return saved.first == image.first; });
    if (before != lastSaved_.images.end() && before->second == image.second) continue;
    problem = replaceFileAtomically(image.first, image.second);
    if (!problem.empty()) break;
  }
  if (problem.empty() && !reader_.field.isCardImage && files.fieldText != lastSaved_.fieldText) {
    problem = replaceFileAtomically(settings_.fieldPath, files.fieldText);
  }
  if (!problem.empty()) {
    if (!saveProblemReported_) say("cannot save the field: " + problem);
    saveProblemReported_ = true;
    return;
  }
  saveProblemReported_ = false;
  lastSaved_ = std::move(files);
  lock_->setGeneration(lock_->generation() + 1);
  noteFileState();
}

std::int32_t TransportSession::write(const std::uint8_t* frame, std::int32_t length) {
  if (!frame || length <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const ByteView bytes(frame, static_cast<std::size_t>(std::min(length, kMaxFrame)));
  const bool shared = persisting_ && enterSharedField();
  VirtualReader::FrameExchange exchange = reader_.exchange(bytes);
  if (shared) leaveSharedField();
  if (settings_.trace) say("-> " + exchange.name + ": " + toSpacedHex(bytes));
  if (exchange.answered) {
    if (settings_.trace) {
      say("<- " + exchange.name + ": status " + toHex(Bytes{exchange.status}) + ": " +
          toSpacedHex(exchange.reply));
    }
    pendingReply_ = std::move(exchange.reply);
  } else {
    if (settings_.trace) say("<- " + exchange.name + ": no answer, frame for another address");
    pendingReply_.clear();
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
