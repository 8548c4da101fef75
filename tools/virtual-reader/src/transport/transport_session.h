// The reader as the transport library presents it: frames in, the reply to
// the last frame out, the field loaded from and written back to its file,
// and the trace. A field file that does not load is no empty field: every
// exchange fails as the transport's (hidWriteData takes nothing) and the
// status line says why. With persistence, every process that names the same field
// file shares one field: each exchange runs under a lock between processes,
// loads the field again if another process saved it, and saves its changes
// before it lets go. The cards' protocol states (selected, halted, quiet,
// authenticated) stay with each process, as each process has its own
// reader in front of the same cards. Without persistence the process
// follows the field file all the same: when it changes (a card put or
// taken), the field is loaded again, and each card whose entry in the file
// did not change keeps what this process did to it. The faults the field
// file switches on (a card that leaves, late and lost replies) are carried
// out here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "files/field_file.h"
#include "reader/virtual_reader.h"
#include "transport/platform.h"

namespace vexa::virtual_reader {

struct TransportSettings {
  static constexpr const char* kFieldVariable = "VEXA_SIM_FIELD";
  static constexpr const char* kPersistVariable = "VEXA_SIM_PERSIST";
  static constexpr const char* kTraceVariable = "VEXA_SIM_TRACE";

  std::string fieldPath;  // empty: the built-in field
  bool persist = false;   // write every change back to fieldPath
  bool trace = false;

  static TransportSettings fromEnvironment();
};

class TransportSession {
 public:
  using Sink = std::function<void(const std::string&)>;

  // `diagnostics` receives the trace and the reports of problems, one line
  // each without the newline.
  TransportSession(TransportSettings settings, Sink diagnostics);

  // The transport calls; both return the number of bytes taken or given,
  // 0 while the field does not load.
  std::int32_t write(const std::uint8_t* frame, std::int32_t length);
  std::int32_t read(std::uint8_t* reply, std::int32_t size);

  // One line for diagnosis, keys always in this order:
  //   state=ready field=<file, or (built-in)> persist=on|off
  //   state=failed field=<file> problem=<why the field does not load>
  std::string status();

  VirtualReader& reader() { return reader_; }
  bool persisting() const { return persisting_; }

 private:
  void load();
  // Records why the field cannot be used; said once, at the next exchange
  // (again only for another problem, or after the field loaded again).
  void fail(std::string problem);
  void sayProblemOnce();
  // Reads the field file into `state` and `field`; `files` receives what
  // the field file held and its images as they now are. Returns the
  // problem, if any, with the file's name.
  std::optional<std::string> readFieldFile(ReaderState& state, Field& field,
                                           FieldFiles& files) const;
  // With persistence: takes the lock and loads the field again if another
  // process saved it since this one last read or wrote it. False (the lock
  // not held, the problem recorded) when that fails.
  bool enterSharedField();
  void leaveSharedField();
  // Empty, or why the field could not be saved.
  std::string saveIfChanged();
  // Says once each thing the files of the images cannot keep of their cards.
  void reportLosses();
  void noteFileState();
  // Without persistence: loads the field again when its file changed since
  // this process last read it (the reload rule above).
  void followFieldFile();
  void takeReloadedField(ReaderState state, Field field);
  void noteEntries();
  // The faults: started again when the field file changes them; the card
  // that leaves taken out after the exchange that makes it leave; whether
  // this reply is lost.
  void syncFaults();
  void cardMayLeave(const VirtualReader::FrameExchange& exchange);
  bool replyLost();
  void say(const std::string& line) const;

  TransportSettings settings_;
  Sink diagnostics_;
  VirtualReader reader_;
  Bytes pendingReply_;
  bool persisting_ = false;
  // Why the field cannot be used: every exchange fails while it is set.
  std::optional<std::string> problem_;
  bool problemReported_ = false;
  bool saveProblemReported_ = false;
  std::set<std::string> lossesReported_;
  FieldFiles lastSaved_;  // what the files hold, as far as this process knows
  // What this process last saw of the shared field: the lock file's
  // generation and the field file's stamp.
  std::unique_ptr<ProcessLock> lock_;
  std::uint64_t generation_ = 0;
  FileStamp stamp_;
  std::optional<std::uint64_t> peekedGeneration_;
  // Without persistence: each card's entry and the reader's part of the
  // field file as this process last read them.
  std::map<std::string, std::string> loadedEntries_;
  std::string loadedReaderText_;
  // The faults as this process carries them out.
  Faults faults_;
  std::uint64_t exchangesSinceFaults_ = 0;
  bool cardLeft_ = false;
  std::uint64_t dropState_ = 0;
  std::mutex mutex_;
};

// The process's one reader, made from the environment on first use.
TransportSession& processSession();

}  // namespace vexa::virtual_reader
