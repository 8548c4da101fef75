// How many bytes of a reply buffer are the reply, for the functions that do
// not report the count: from the reply's own check byte (TypeB_TransCOS), or
// from the reply formats of ISO/IEC 15693-3 (ISO15693_TransCOSCmd). Never
// from the values the buffer held before the call.
using System;
using System.Linq;

namespace Vexa
{
    static class Replies
    {
        const int LongestCheckedReply = 127;  // TypeB_TransCOS copies at most 127 bytes

        // ISO/IEC 15693-3: request flags, response flags, command codes, reply parts.
        const int RequestHead = 2;  // flags, command code
        const byte FlagInventory = 0x04;  // in a request: the flags that follow mean inventory's own
        const byte FlagAddress = 0x20;  // in a request: the UID follows the command code
        const byte FlagOption = 0x40;  // in a request: a read returns each block's security status first
        const byte FlagError = 0x01;  // in a response: flags and an error code follow, nothing else
        const int UidSize = 8;
        const int ResponseFlagsSize = 1;
        internal const int ErrorReplySize = 2;  // response flags, error code
        const int SecurityStatusSize = 1;
        const int RangeParameters = 2;  // first block, block count - 1

        const byte Inventory = 0x01;
        const byte StayQuiet = 0x02;
        const byte ReadSingleBlock = 0x20;
        const byte ReadMultipleBlocks = 0x23;
        const byte GetSystemInfo = 0x2B;
        const byte GetMultipleSecurity = 0x2C;
        // Commands answered with the response flags alone: write, lock, write multiple,
        // select, reset to ready, write and lock AFI, write and lock DSFID.
        static readonly byte[] FlagsOnlyReplies = { 0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A };
        const int InventoryReplySize = 10;  // response flags, DSFID, UID
        // System information: response flags, information flags, UID, then one part
        // for each information flag set: DSFID, AFI, memory size, IC reference.
        const int SystemInfoHead = 2 + UidSize;
        static readonly int[,] SystemInfoParts = { { 0x01, 1 }, { 0x02, 1 }, { 0x04, 2 }, { 0x08, 1 } };
        const int InfoFlagsAt = 1;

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
            if (request.Length < RequestHead)
                throw new ArgumentOutOfRangeException("command", request.Length, string.Format(
                    "an ISO/IEC 15693 request has flags and a command code, got {0} bytes", request.Length));
            byte flags = request[0], command = request[1];
            bool addressed = (flags & FlagAddress) != 0 && (flags & FlagInventory) == 0;
            int parameters = RequestHead + (addressed ? UidSize : 0);
            int perBlock = blockSize + ((flags & FlagOption) != 0 ? SecurityStatusSize : 0);
            if (command == Inventory) return InventoryReplySize;
            if (command == StayQuiet) return 0;
            if (FlagsOnlyReplies.Contains(command)) return ResponseFlagsSize;
            if (command == GetSystemInfo) return null;
            if (command == ReadSingleBlock) return ResponseFlagsSize + perBlock;
            if (command == ReadMultipleBlocks || command == GetMultipleSecurity)
            {
                if (request.Length < parameters + RangeParameters)
                    throw new ArgumentOutOfRangeException("command", request.Length, string.Format(
                        "command 0x{0:X2} needs a first block and a block count", command));
                int blocks = request[parameters + 1] + 1;
                int each = command == ReadMultipleBlocks ? perBlock : SecurityStatusSize;
                return ResponseFlagsSize + blocks * each;
            }
            throw new ArgumentException(string.Format(
                "ISO/IEC 15693 leaves the reply length of command 0x{0:X2} to the tag: give replyLength", command),
                "replyLength");
        }

        // The bytes of a get system information reply, by its information flags.
        internal static int SystemInfoLength(byte[] reply)
        {
            int length = SystemInfoHead;
            for (int i = 0; i < SystemInfoParts.GetLength(0); i++)
                if ((reply[InfoFlagsAt] & SystemInfoParts[i, 0]) != 0) length += SystemInfoParts[i, 1];
            return length;
        }

        // An ISO/IEC 15693 response with the error flag: flags and error code.
        internal static bool IsErrorReply(byte[] reply) { return (reply[0] & FlagError) != 0; }
    }
}
