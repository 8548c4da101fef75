// The families of commands, each in its own file under commands/: every
// one adds its groups and commands (options, action, renderer) to the tree.
#pragma once

#include "cards.h"
#include "command.h"
#include "table.h"

namespace vexa::cli {

void addReaderCommands(CommandTree& tree);          // library, reader ...
void addScanCommand(CommandTree& tree);             // scan
void addTypeACommands(CommandTree& tree);           // typea ...
void addClassicCommands(CommandTree& tree);         // mf ...
void addClassicDumpCommands(CommandTree& tree);     // mf keys, dump, restore
void addUltralightCommands(CommandTree& tree);      // ul ...
void addUltralightDumpCommands(CommandTree& tree);  // ul dump, restore
void addTypeBCommands(CommandTree& tree);           // typeb ...
void addIso15693Commands(CommandTree& tree);        // iso15693 ...
void addIso15693DumpCommands(CommandTree& tree);    // iso15693 dump, restore
void addDoctorCommand(CommandTree& tree);           // doctor
void addTraceCommand(CommandTree& tree);            // trace
void addSimCommands(CommandTree& tree);             // sim put, take, list
void addWatchCommand(CommandTree& tree);            // watch

// In the order the help lists them.
inline constexpr void (*kFamilies[])(CommandTree&) = {
    addReaderCommands,      addScanCommand,          addTypeACommands,          addClassicCommands,
    addClassicDumpCommands, addUltralightCommands,   addUltralightDumpCommands, addTypeBCommands,
    addIso15693Commands,    addIso15693DumpCommands, addDoctorCommand,          addTraceCommand,
    addSimCommands,         addWatchCommand,
};

// ---- pieces that scan shares with the families ----
// Type B (typeb.cpp): activates the first card; its ATQB.
Bytes requestTypeB(Invocation& inv);
json atqbJson(const Bytes& atqb);
Fields atqbFields(const Bytes& atqb);

// ISO/IEC 15693 (iso15693.cpp).
struct InventoriedTag {
  Bytes uid;  // as written, most significant byte first
  std::uint8_t dsfid;
};
std::vector<InventoriedTag> inventory(Invocation& inv);
// The system information of the tag `uid`, or of whichever tag answers.
SystemInfo systemInfo(Invocation& inv, const std::optional<Bytes>& uid);
json systemInfoJson(const SystemInfo& info);
// Data bytes the library copies from a reply.
inline constexpr int kMostIso15693ReplyData = 126;
// `count` blocks of `blockSize` bytes from `first`, of the tag `uid`, in one
// call; throws for a failure or a reply shorter than asked.
Bytes readIso15693Blocks(Invocation& inv, const Bytes& uid, int first, int count, int blockSize);

}  // namespace vexa::cli
