// How many bytes of a reply buffer are the reply, for the functions that do
// not report the count: from the reply's own check byte (TypeB_TransCOS), or
// from the reply formats of ISO/IEC 15693-3 (ISO15693_TransCOSCmd). Never
// from the values the buffer held before the call.
using System;
using System.Collections.Generic;

namespace Vexa
{
    static class Replies
    {
        const int LongestCheckedReply = 127;  // TypeB_TransCOS copies at most 127 bytes

        // ISO/IEC 15693-3's flags, command codes and reply parts are Native's (NativeFacts.g.cs).
        const int RangeParameters = 2;  // read multiple blocks, get security: first block, block count - 1
        const int InfoFlagsAt = 1;  // system information: response flags, then the information flags

        // The number of bytes TypeB_TransCOS copied, found by the reply's check byte.
        // The function copies L bytes (L the reply's LEN byte): the data, then the
        // frame's XOR byte, which covers the address 0, L, the status and the data;
        // so the XOR of the L bytes copied is L ^ status. In a buffer that held
        // zeros before the call, bytes past the copy add nothing to the XOR, so no
        // length past L passes that test and the longest that does is L. Null when
        // none does: nothing was copied, or the reply is corrupt.
        internal static int? CheckedLength(byte[] copied, int status)
        {
            int running = 0;
            int? found = null;
            int end = Math.Min(copied.Length, LongestCheckedReply);
            for (int length = 1; length <= end; length++)
            {
                running ^= copied[length - 1];
                if (running == (length ^ (status & 0xFF))) found = length;
            }
            return found;
        }

        // The bytes of the reply to `request` when the tag carries it out, as
        // ISO/IEC 15693-3 fixes them (reads by `blockSize`); null for get system
        // information, whose reply says its own length (SystemInfoLength). Refuses a
        // request too short for its command, or a command whose reply length the
        // standard leaves to the tag (custom, proprietary).
        internal static int? Iso15693ReplyLength(byte[] request, int blockSize)
        {
            if (request.Length < Native.Iso15693RequestHead)
                throw new ArgumentOutOfRangeException("command", request.Length, string.Format(
                    "an ISO/IEC 15693 request has flags and a command code, got {0} bytes", request.Length));
            byte flags = request[0], command = request[1];
            bool addressed = (flags & Native.Iso15693FlagAddress) != 0 && (flags & Native.Iso15693FlagInventory) == 0;
            int parameters = Native.Iso15693RequestHead + (addressed ? Native.Iso15693UidSize : 0);
            int perBlock = blockSize + ((flags & Native.Iso15693FlagOption) != 0 ? Native.Iso15693SecurityStatusSize : 0);
            if (command == Native.Iso15693Inventory) return Native.Iso15693InventoryReplySize;
            if (command == Native.Iso15693StayQuiet) return 0;
            if (Native.Iso15693FlagsOnlyReplies.Contains(command)) return Native.Iso15693ResponseFlagsSize;
            if (command == Native.Iso15693GetSystemInfo) return null;
            if (command == Native.Iso15693ReadSingleBlock) return Native.Iso15693ResponseFlagsSize + perBlock;
            if (command == Native.Iso15693ReadMultipleBlocks || command == Native.Iso15693GetMultipleSecurity)
            {
                if (request.Length < parameters + RangeParameters)
                    throw new ArgumentOutOfRangeException("command", request.Length, string.Format(
                        "command 0x{0:X2} needs a first block and a block count", command));
                int blocks = request[parameters + 1] + 1;
                int each = command == Native.Iso15693ReadMultipleBlocks ? perBlock : Native.Iso15693SecurityStatusSize;
                return Native.Iso15693ResponseFlagsSize + blocks * each;
            }
            throw new ArgumentException(string.Format(
                "ISO/IEC 15693 leaves the reply length of command 0x{0:X2} to the tag: give replyLength", command),
                "replyLength");
        }

        // The bytes of a get system information reply, by its information flags.
        internal static int SystemInfoLength(byte[] reply)
        {
            int length = Native.Iso15693SystemInfoHead;
            foreach (KeyValuePair<int, int> part in Native.Iso15693SystemInfoParts)
                if ((reply[InfoFlagsAt] & part.Key) != 0) length += part.Value;
            return length;
        }

        // An ISO/IEC 15693 response with the error flag: flags and error code.
        internal static bool IsErrorReply(byte[] reply) { return (reply[0] & Native.Iso15693FlagError) != 0; }
    }
}
