// The families of commands, each in its own file under commands/: every
// one adds its groups and commands (options, action, renderer) to the tree.
#pragma once

#include "cards.h"
#include "command_tree.h"
#include "procedures/typea_activation.h"
#include "table.h"

namespace vexa::cli {

void addReaderCommands(CommandTree& tree);      // library, reader ...
void addScanCommand(CommandTree& tree);         // scan
void addTypeACommands(CommandTree& tree);       // typea ...
void addClassicCommands(CommandTree& tree);     // mf ...
void addUltralightCommands(CommandTree& tree);  // ul ...
void addTypeBCommands(CommandTree& tree);       // typeb ...
void addIso15693Commands(CommandTree& tree);    // iso15693 ...
void addDoctorCommand(CommandTree& tree);       // doctor
void addTraceCommand(CommandTree& tree);        // trace
void addSimCommands(CommandTree& tree);         // sim put, take, list
void addWatchCommand(CommandTree& tree);        // watch

// In the order the help lists them.
inline constexpr void (*kFamilies[])(CommandTree&) = {
    addReaderCommands,     addScanCommand,   addTypeACommands,    addClassicCommands,
    addUltralightCommands, addTypeBCommands, addIso15693Commands, addDoctorCommand,
    addTraceCommand,       addSimCommands,   addWatchCommand,
};

// ---- the whole-card commands, which each family adds to its group ----
// The mf group's own options, which a user may give before the command.
struct ClassicGroupOptions {
  CLI::Option* key;
  CLI::Option* card;
};
void addClassicDumpCommands(CommandTree& tree, CLI::App* group,
                            ClassicGroupOptions options);            // mf keys, dump, restore
void addUltralightDumpCommands(CommandTree& tree, CLI::App* group);  // ul dump, restore
void addIso15693DumpCommands(CommandTree& tree, CLI::App* group,
                             CLI::Option* uid);  // iso15693 dump, restore

// ---- pieces that scan shares with the families ----
// Type A (typea.cpp): an activated card as JSON.
json activatedCardJson(const ActivatedCard& card);
// The serial a one-step call (MF_Getsnr, TYPEB_SFZSNR) gave, how many cards
// answered and whether it halted the card; `label` names the serial.
struct OneStepSerial {
  std::string label;
  Bytes serial;
  std::uint8_t answering;
  bool halted;
};
Output oneStepSerial(OneStepSerial serial);
// Type B (typeb.cpp): activates the first card; its ATQB.
Bytes requestTypeB(Invocation& inv);
json atqbJson(const Bytes& atqb);
Fields atqbFields(const Bytes& atqb);

// ISO/IEC 15693 (iso15693.cpp).
json systemInfoJson(const SystemInfo& info);

}  // namespace vexa::cli
