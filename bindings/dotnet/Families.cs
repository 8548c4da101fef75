// Vexa.Reader's families: the library's functions grouped by what they
// drive, with byte arrays, ints and small result objects in and out.
using System;
using System.Collections.Generic;
using System.Text;

namespace Vexa
{
    public sealed partial class Reader
    {
        const int KeySize = 6;
        const int SerialSizeTypeA = 4;
        const int SerialSizeUltralight = 7;
        const int SerialSizeTypeB = 8;
        const int DeviceSerialSize = 9;
        const int DeviceSerialNumberSetSize = 8;
        const int AtqaSize = 2;
        const int ClassicBlockSize = 16;
        const int UltralightReadSize = 16;
        const int UltralightPageSize = 4;
        const int VicinityBlockSize = 4;
        const int VicinityRecordSize = 10;  // response flags, DSFID, UID
        const int UidSize = 8;
        const int LongestReply = 127;
        const int LongestReplyData = 126;  // the most data bytes a reply's LEN byte lets a function copy
        const int InventoryRecords = 240;
        const int SystemInfoSize = 15;
        const int SecurityCountEcho = 1;  // ISO15693_GetMulSecurity: the count comes back ahead of the statuses
        const int TypeAReplyDataAt = 2;  // MF_TypeATransCOSCmd's response: LEN, status, then the data
        const string ClassicCard = "block of the largest MIFARE Classic card (4K)";
        const string VicinityBlocks = "block number an ISO/IEC 15693 request carries";

        static byte[] Copy(byte[] given, int size, string name)
        {
            if (given == null) throw new ArgumentNullException(name, string.Format("{0} takes {1} bytes", name, size));
            if (given.Length != size)
                throw new ArgumentOutOfRangeException(name, given.Length, string.Format("{0} takes {1} bytes", name, size));
            return (byte[])given.Clone();
        }

        static byte[] NotNull(byte[] given, string name)
        {
            if (given == null) throw new ArgumentNullException(name);
            return (byte[])given.Clone();
        }

        static byte[] Slice(byte[] data, int start, int count)
        {
            var part = new byte[count];
            Array.Copy(data, start, part, 0, count);
            return part;
        }

        static byte[] Blocks(byte[] data, int blockSize, string name)
        {
            if (data == null) throw new ArgumentNullException(name);
            if (data.Length == 0 || data.Length % blockSize != 0)
                throw new ArgumentOutOfRangeException(name, data.Length, string.Format(
                    "{0} must be whole {1}-byte blocks", name, blockSize));
            return (byte[])data.Clone();
        }

        // A count the library takes as a byte; never cut to its low 8 bits.
        static byte CountByte(int count, string name)
        {
            if (count > byte.MaxValue)
                throw new ArgumentOutOfRangeException(name, count, string.Format(
                    "{0} makes {1} blocks; one call takes at most {2}", name, count, byte.MaxValue));
            return (byte)count;
        }

        // Blocks first .. first + count - 1 end at `last` at the latest.
        static void RunWithin(int first, int count, int last, string name, string what)
        {
            if (count >= 1 && first + count - 1 > last)
                throw new ArgumentOutOfRangeException(name, count, string.Format(
                    "blocks {0} to {1} run past block {2}, the last {3}", first, first + count - 1, last, what));
        }

        static void Within(string name, int value, int lowest, int highest, string why)
        {
            if (value < lowest || value > highest)
                throw new ArgumentOutOfRangeException(name, value, string.Format(
                    "{0} is {1}, outside {2} to {3} ({4})", name, value, lowest, highest, why));
        }

        /// <summary>The reader itself: version, serial number, address, speed, LED, buzzer.</summary>
        public sealed class DeviceFamily
        {
            readonly Reader r;
            internal DeviceFamily(Reader reader) { r = reader; }

            /// <summary>The reader's version text.</summary>
            public string Version()
            {
                // A text: it ends at its terminator, or where the copy ended in the
                // zeroed buffer; a text holds no zero byte.
                var version = new byte[LongestReply];
                r.Invoke("GetVersionNum", () => Native.GetVersionNum(version), null);
                return Encoding.ASCII.GetString(version).Split('\0')[0];
            }

            /// <summary>The reader's 9-byte serial number.</summary>
            public byte[] SerialNumber()
            {
                var serial = new byte[DeviceSerialSize];
                r.Invoke("GetSerNum", () => Native.GetSerNum(serial), null);
                return serial;
            }

            /// <summary>Sets the reader's 8-byte serial number; returns the reply byte.</summary>
            public byte SetSerialNumber(byte[] serial)
            {
                var s = Copy(serial, DeviceSerialNumberSetSize, "serial");
                var reply = new byte[1];
                r.Invoke("SetSerNum", () => Native.SetSerNum(s, reply), reply);
                return reply[0];
            }

            /// <summary>Sets the reader's bus address; returns the reply byte. The library
            /// keeps sending to address 0.</summary>
            public byte SetAddress(byte address)
            {
                var reply = new byte[1];
                r.Invoke("SetDeviceAddress", () => Native.SetDeviceAddress(address, reply), reply);
                return reply[0];
            }

            /// <summary>Sets the reader's serial speed by its code; returns the reply byte.</summary>
            public byte SetSpeed(byte speedCode)
            {
                var reply = new byte[1];
                r.Invoke("SetBandrate", () => Native.SetBandrate(speedCode, reply), reply);
                return reply[0];
            }

            /// <summary>Writes the reader's user information (up to 248 bytes).</summary>
            public void WriteUserInfo(byte param, byte[] data)
            {
                var d = NotNull(data, "data");
                r.Invoke("ISO15693_WriteUserInfo", () => Native.ISO15693_WriteUserInfo(param, d.Length, d), null,
                         "count", d.Length);
            }

            /// <summary>Drives the LED; returns the reply byte.</summary>
            public byte Led(byte param1, byte param2)
            {
                var reply = new byte[1];
                r.Invoke("ControlLED", () => Native.ControlLED(param1, param2, reply), reply);
                return reply[0];
            }

            /// <summary>Drives the buzzer; returns the reply byte.</summary>
            public byte Buzzer(byte param1, byte param2)
            {
                var reply = new byte[1];
                r.Invoke("ControlBuzzer", () => Native.ControlBuzzer(param1, param2, reply), reply);
                return reply[0];
            }
        }

        /// <summary>ISO/IEC 14443 Type A: request, anticollision, select, halt, transparent commands.</summary>
        public sealed class TypeAFamily
        {
            readonly Reader r;
            internal TypeAFamily(Reader reader) { r = reader; }

            /// <summary>The answer to request (ATQA), 2 bytes.</summary>
            public byte[] Request(byte mode = Native.MfRequestWakeup)
            {
                var answer = new byte[AtqaSize];
                r.Invoke("MF_Request", () => Native.MF_Request(mode, answer), answer, "mode", mode);
                return answer;
            }

            /// <summary>Singles out one card.</summary>
            public CardSerial Anticollision()
            {
                var serial = new byte[SerialSizeTypeA];
                var info = new byte[1];
                r.Invoke("MF_Anticoll", () => Native.MF_Anticoll(serial, info), serial);
                return new CardSerial(info[0], serial);
            }

            /// <summary>Selects the card; returns the reader's 4 reply bytes.</summary>
            public byte[] Select(byte[] serial)
            {
                var copy = Copy(serial, SerialSizeTypeA, "serial");
                r.Invoke("MF_Select", () => Native.MF_Select(copy), null);
                return copy;
            }

            /// <summary>Halts the selected card.</summary>
            public void Halt() { r.Invoke("MF_Halt", Native.MF_Halt, null); }

            /// <summary>Request, anticollision and select in one step.</summary>
            public CardSerial GetSerial(byte mode = ModeWakeUp, byte after = LeaveSelected)
            {
                var info = new byte[1];
                var serial = new byte[SerialSizeTypeA];
                r.Invoke("MF_Getsnr", () => Native.MF_Getsnr(mode, after, info, serial), info);
                return new CardSerial(info[0], serial);
            }

            /// <summary>Sends `command` to the card through the reader and returns the reply's
            /// data bytes: at most as many as the command has, less two, since the library copies
            /// back as many bytes as the command has (the reply's LEN, its status, then data).</summary>
            public byte[] Transceive(byte[] command)
            {
                var c = NotNull(command, "command");
                if (c.Length < TypeAReplyDataAt)
                    throw new ArgumentOutOfRangeException("command", c.Length, string.Format(
                        "command has {0} bytes; it needs {1} at least, since the library copies back as many " +
                        "bytes as it has and the reply's status is the second", c.Length, TypeAReplyDataAt));
                const string function = "MF_TypeATransCOSCmd";
                var response = new byte[c.Length];
                r.Live();
                int length = Native.MF_TypeATransCOSCmd(c, c.Length, response);
                var ints = new Dictionary<string, int> { { "commandLength", c.Length } };
                if (Native.Functions[function].RefusalOf(ints) != null)
                    throw r.Error(function, length, ints, new Dictionary<string, byte[]>());
                // The result is the reply's LEN byte, copied to response[0]; a foreign
                // reply gives 5 and copies nothing, so response[0] keeps its zero.
                if (response[0] != (length & ByteMask))
                    throw new NoReplyException(function, length, Native.ResultMeanings[Native.ResultNoReply]);
                int status = response[1];
                if (status != Native.ResultOk)
                {
                    int? detail = status == StatusFailed && response.Length > TypeAReplyDataAt
                        ? response[TypeAReplyDataAt] : (int?)null;
                    throw new ReaderStatusException(function, status, detail, r.Meaning(status, detail));
                }
                // LEN counts the status and the data: LEN - 1 data bytes, of which the
                // buffer (as long as the command) holds what fits.
                int end = Math.Min(response[0] + 1, response.Length);
                return Slice(response, TypeAReplyDataAt, Math.Max(end - TypeAReplyDataAt, 0));
            }
        }

        /// <summary>MIFARE Classic blocks and value blocks. Keys are 6 bytes; the library's
        /// overwriting of the key with the serial number never reaches the caller's array.</summary>
        public sealed class ClassicFamily
        {
            readonly Reader r;
            internal ClassicFamily(Reader reader) { r = reader; }

            /// <summary>Reads 1 to 15 blocks under the default key A.</summary>
            public CardData Read(byte firstBlock, byte blockCount = 1) { return Read(firstBlock, blockCount, DefaultKey); }

            /// <summary>Reads 1 to 15 blocks.</summary>
            public CardData Read(byte firstBlock, byte blockCount, byte[] key, byte keyMode = KeyA)
            {
                RunWithin(firstBlock, blockCount, Native.ClassicLastBlock, "blockCount", ClassicCard);
                var k = Copy(key, KeySize, "key");
                var data = new byte[ClassicBlockSize * Math.Max((int)blockCount, 1)];
                r.Invoke("MF_Read", () => Native.MF_Read(keyMode, firstBlock, blockCount, k, data), data,
                         "blockCount", blockCount);
                return new CardData(Slice(k, 0, SerialSizeTypeA), data);
            }

            /// <summary>Writes whole blocks under the default key A; returns the card's serial number.</summary>
            public byte[] Write(byte firstBlock, byte[] data) { return Write(firstBlock, data, DefaultKey); }

            /// <summary>Writes whole blocks; returns the card's serial number.</summary>
            public byte[] Write(byte firstBlock, byte[] data, byte[] key, byte keyMode = KeyA)
            {
                var k = Copy(key, KeySize, "key");
                var d = Blocks(data, ClassicBlockSize, "data");
                int count = d.Length / ClassicBlockSize;
                RunWithin(firstBlock, count, Native.ClassicLastBlock, "data", ClassicCard);
                byte countByte = CountByte(count, "data");
                r.Invoke("MF_Write", () => Native.MF_Write(keyMode, firstBlock, countByte, k, d), null,
                         "blockCount", count);
                return Slice(k, 0, SerialSizeTypeA);
            }

            /// <summary>Makes a value block holding `value`, under the default key A.</summary>
            public void InitValue(byte block, int value) { InitValue(block, value, DefaultKey); }

            /// <summary>Makes a value block holding `value`.</summary>
            public void InitValue(byte block, int value, byte[] key, byte keyMode = KeyA)
            {
                var k = Copy(key, KeySize, "key");
                r.Invoke("MF_InitValue", () => Native.MF_InitValue(keyMode, block, k, ValueBytes(value)), null);
            }

            /// <summary>Adds `amount` under the default key A; returns the block's new value.</summary>
            public int Increment(byte block, int amount) { return Increment(block, amount, DefaultKey); }

            /// <summary>Adds `amount`; returns the block's new value.</summary>
            public int Increment(byte block, int amount, byte[] key, byte keyMode = KeyA)
            {
                var k = Copy(key, KeySize, "key");
                var value = ValueBytes(amount);
                r.Invoke("MF_Inc", () => Native.MF_Inc(keyMode, block, k, value), null);
                return ValueOf(value);
            }

            /// <summary>Takes `amount` off under the default key A; returns the block's new value.</summary>
            public int Decrement(byte block, int amount) { return Decrement(block, amount, DefaultKey); }

            /// <summary>Takes `amount` off; returns the block's new value.</summary>
            public int Decrement(byte block, int amount, byte[] key, byte keyMode = KeyA)
            {
                var k = Copy(key, KeySize, "key");
                var value = ValueBytes(amount);
                r.Invoke("MF_Dec", () => Native.MF_Dec(keyMode, block, k, value), null);
                return ValueOf(value);
            }

            /// <summary>The reader's restore command with the caller's data bytes (up to 248);
            /// returns the reply's data: the card's serial number, then the value restored.</summary>
            public byte[] Restore(byte param, byte[] data)
            {
                var d = NotNull(data, "data");
                var buffer = new byte[Math.Max(d.Length, LongestReplyData)];
                Array.Copy(d, buffer, d.Length);
                r.Invoke("MF_Restore", () => Native.MF_Restore(param, d.Length, buffer), null, "count", d.Length);
                return Slice(buffer, 0, Native.RestoreReplySize);
            }

            // A MIFARE value: signed 32 bits, least significant byte first.
            static byte[] ValueBytes(int value)
            {
                var bytes = BitConverter.GetBytes(value);
                if (!BitConverter.IsLittleEndian) Array.Reverse(bytes);
                return bytes;
            }

            static int ValueOf(byte[] bytes)
            {
                var copy = (byte[])bytes.Clone();
                if (!BitConverter.IsLittleEndian) Array.Reverse(copy);
                return BitConverter.ToInt32(copy, 0);
            }
        }

        /// <summary>MIFARE Ultralight pages (4 bytes each; a read returns four).</summary>
        public sealed class UltralightFamily
        {
            readonly Reader r;
            internal UltralightFamily(Reader reader) { r = reader; }

            /// <summary>The card's 7-byte serial number.</summary>
            public byte[] Request(byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                r.Invoke("UL_Request", () => Native.UL_Request(mode, serial), serial);
                return serial;
            }

            /// <summary>Four pages from `page` on.</summary>
            public CardData Read(byte page, byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                var data = new byte[UltralightReadSize];
                r.Invoke("UL_HLRead", () => Native.UL_HLRead(mode, page, serial, data), data, "page", page);
                return new CardData(serial, data);
            }

            /// <summary>Writes one 4-byte page; returns the card's serial number.</summary>
            public byte[] Write(byte page, byte[] data, byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                var d = Copy(data, UltralightPageSize, "data");
                r.Invoke("UL_HLWrite", () => Native.UL_HLWrite(mode, page, serial, d), d, "page", page);
                return serial;
            }
        }

        /// <summary>ISO/IEC 14443 Type B.</summary>
        public sealed class TypeBFamily
        {
            readonly Reader r;
            internal TypeBFamily(Reader reader) { r = reader; }

            /// <summary>The answer to request (ATQB), 12 bytes.</summary>
            public byte[] Request()
            {
                var answer = new byte[LongestReplyData];
                r.Invoke("TypeB_Request", () => Native.TypeB_Request(answer), answer);
                return Slice(answer, 0, Native.AtqbSize);
            }

            /// <summary>The reader's Type B command 0x0A: halts the active card; returns its answer.</summary>
            public byte[] TypeB()
            {
                var answer = new byte[LongestReplyData];
                r.Invoke("Type_B", () => Native.Type_B(answer), answer);
                return Slice(answer, 0, Native.HltbAnswerSize);
            }

            /// <summary>The Type B identity card's 8-byte serial number.</summary>
            public CardSerial IdentitySerial(byte mode = ModeWakeUp, byte after = LeaveSelected)
            {
                var info = new byte[1];
                var serial = new byte[SerialSizeTypeB];
                r.Invoke("TYPEB_SFZSNR", () => Native.TYPEB_SFZSNR(mode, after, info, serial), info);
                return new CardSerial(info[0], serial);
            }

            /// <summary>Sends `command` (an APDU) to the card; returns its response.</summary>
            public byte[] Transceive(byte[] command)
            {
                var c = NotNull(command, "command");
                var response = new byte[LongestReply];
                r.Invoke("TypeB_TransCOS", () => Native.TypeB_TransCOS(c, c.Length, response), null,
                         "commandLength", c.Length);
                // The bytes copied are the data and the reply's XOR byte, whose value
                // tells how many there are.
                int? copied = Replies.CheckedLength(response, Native.ResultOk);
                if (!copied.HasValue)
                    throw new NoReplyException("TypeB_TransCOS", Native.ResultOk,
                                               "no length of the reply agrees with its check byte");
                return Slice(response, 0, copied.Value - 1);
            }
        }

        /// <summary>ISO/IEC 15693 vicinity cards. A command given a uid addresses that card
        /// (flags 0x22); without one it goes to any card (flags 0x02); `flags` overrides either.</summary>
        public sealed class Iso15693Family
        {
            readonly Reader r;
            internal Iso15693Family(Reader reader) { r = reader; }

            static byte Flags(byte[] uid, byte? flags)
            {
                if (flags.HasValue) return flags.Value;
                return uid != null ? FlagsAddressed : FlagsNonAddressed;
            }

            // The UID buffer: the caller's (a copy), or zeros where the library does not read it.
            static byte[] Uid(byte[] uid, byte flags, bool alwaysSent)
            {
                if (uid != null) return Copy(uid, UidSize, "uid");
                if (alwaysSent || flags == FlagsAddressed)
                    throw new ArgumentNullException("uid", string.Format("uid takes {0} bytes: flags 0x{1:X2} send it", UidSize, flags));
                return new byte[UidSize];
            }

            /// <summary>The cards in the field.</summary>
            public List<VicinityCard> Inventory()
            {
                var count = new byte[1];
                var records = new byte[InventoryRecords];
                r.Invoke("ISO15693_Inventory", () => Native.ISO15693_Inventory(count, records), count);
                if (count[0] * VicinityRecordSize > InventoryRecords)  // the library copied none of them
                    throw new NoReplyException("ISO15693_Inventory", Native.ResultOk, string.Format(
                        "the reply counts {0} cards; a reply holds at most {1}", count[0], InventoryRecords / VicinityRecordSize));
                var cards = new List<VicinityCard>();
                for (int at = 0; at < count[0] * VicinityRecordSize; at += VicinityRecordSize)
                    cards.Add(new VicinityCard(records[at], records[at + 1], Slice(records, at + 2, UidSize)));
                return cards;
            }

            /// <summary>Puts the card quiet; returns the reply byte. The UID is always sent.</summary>
            public byte StayQuiet(byte[] uid, byte? flags = null)
            {
                return Simple("ISO15693_StayQuiet", uid, flags, true, Native.ISO15693_StayQuiet);
            }

            /// <summary>Selects the card; returns the reply byte. The UID is always sent.</summary>
            public byte Select(byte[] uid, byte? flags = null)
            {
                return Simple("ISO15693_Select", uid, flags, true, Native.ISO15693_Select);
            }

            /// <summary>Returns the card to the ready state; returns the reply byte.</summary>
            public byte ResetToReady(byte[] uid = null, byte? flags = null)
            {
                return Simple("ISO15693_ResetToReady", uid, flags, false, Native.ISO15693_ResetToReady);
            }

            byte Simple(string function, byte[] uid, byte? flags, bool alwaysSent, Func<byte, byte[], byte[], int> call)
            {
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, alwaysSent);
                var reply = new byte[1];
                r.Invoke(function, () => call(f, u, reply), reply);
                return reply[0];
            }

            /// <summary>`blockCount` blocks of the tag's `blockSize` bytes.</summary>
            public byte[] Read(byte firstBlock, byte blockCount = 1, byte[] uid = null, byte? flags = null,
                               int blockSize = VicinityBlockSize)
            {
                Within("blockSize", blockSize, 1, LongestReplyData, "bytes of one block");
                RunWithin(firstBlock, blockCount, Native.Iso15693LastBlock, "blockCount", VicinityBlocks);
                if (blockCount * blockSize > LongestReplyData)
                    throw new ArgumentOutOfRangeException("blockCount", blockCount, string.Format(
                        "{0} blocks of {1} bytes do not fit the {2} data bytes of a reply",
                        blockCount, blockSize, LongestReplyData));
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var data = new byte[LongestReplyData];
                r.Invoke("ISO15693_Read", () => Native.ISO15693_Read(f, firstBlock, blockCount, u, data),
                         data, "blockCount", blockCount);
                return Slice(data, 0, blockCount * blockSize);
            }

            /// <summary>Writes whole 4-byte blocks.</summary>
            public void Write(byte firstBlock, byte[] data, byte[] uid = null, byte? flags = null)
            {
                var d = Blocks(data, VicinityBlockSize, "data");
                int count = d.Length / VicinityBlockSize;
                RunWithin(firstBlock, count, Native.Iso15693LastBlock, "data", VicinityBlocks);
                byte countByte = CountByte(count, "data");
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                r.Invoke("ISO15693_Write", () => Native.ISO15693_Write(f, firstBlock, countByte, u, d), d,
                         "blockCount", count, "flags", f);
            }

            /// <summary>Locks a block for good.</summary>
            public void Lock(byte block, byte[] uid = null, byte? flags = null)
            {
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var reply = new byte[1];
                r.Invoke("ISO15693_Lock", () => Native.ISO15693_Lock(f, block, u, reply), reply, "block", block);
            }

            /// <summary>One security status byte per block.</summary>
            public byte[] SecurityStatus(byte firstBlock, byte blockCount, byte[] uid = null, byte? flags = null)
            {
                RunWithin(firstBlock, blockCount, Native.Iso15693LastBlock, "blockCount", VicinityBlocks);
                Within("blockCount", blockCount, 0, LongestReplyData - SecurityCountEcho,
                       "blocks whose status a reply holds after the echoed count");
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var status = new byte[LongestReplyData];
                r.Invoke("ISO15693_GetMulSecurity", () => Native.ISO15693_GetMulSecurity(f, firstBlock, blockCount, u, status),
                         null);
                return Slice(status, SecurityCountEcho, blockCount);
            }

            /// <summary>Writes the application family identifier.</summary>
            public void WriteAfi(byte afi, byte[] uid = null, byte? flags = null)
            {
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var reply = new byte[1];
                r.Invoke("ISO15693_WriteAFI", () => Native.ISO15693_WriteAFI(f, afi, u, reply), reply);
            }

            /// <summary>Locks the application family identifier for good.</summary>
            public void LockAfi(byte[] uid = null, byte? flags = null)
            {
                Simple("ISO15693_LockAFI", uid, flags, false, Native.ISO15693_LockAFI);
            }

            /// <summary>Writes the data storage format identifier.</summary>
            public void WriteDsfid(byte dsfid, byte[] uid = null, byte? flags = null)
            {
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var reply = new byte[1];
                r.Invoke("ISO15693_WriteDSFID", () => Native.ISO15693_WriteDSFID(f, dsfid, u, reply), reply);
            }

            /// <summary>Locks the data storage format identifier for good.</summary>
            public void LockDsfid(byte[] uid = null, byte? flags = null)
            {
                Simple("ISO15693_LockDSFID", uid, flags, false, Native.ISO15693_LockDSFID);
            }

            /// <summary>The card's system information.</summary>
            public SystemInfo SystemInfo(byte[] uid = null, byte? flags = null)
            {
                byte f = Flags(uid, flags);
                var u = Uid(uid, f, false);
                var info = new byte[SystemInfoSize];
                r.Invoke("ISO15693_GetSysInfo", () => Native.ISO15693_GetSysInfo(f, u, info), null);
                return new SystemInfo(info);
            }

            /// <summary>Sends a request of your own making (flags, command code, then the UID in
            /// the addressed form and the parameters); returns the tag's reply from its response
            /// flags on. The library does not say how long the reply is: for the commands of
            /// ISO/IEC 15693-3 its length follows from the request (reads by `blockSize`, the
            /// tag's) or from the reply itself (system information, errors); for others give
            /// `replyLength`, the reply's bytes when the tag carries the command out.</summary>
            public byte[] Transceive(byte[] command, int? replyLength = null, int blockSize = VicinityBlockSize)
            {
                var c = NotNull(command, "command");
                int? length;
                if (replyLength.HasValue) length = replyLength.Value;
                else
                {
                    Within("blockSize", blockSize, 1, LongestReplyData, "bytes of one block");
                    length = Replies.Iso15693ReplyLength(c, blockSize);
                }
                if (length.HasValue)
                    Within("replyLength", length.Value, 0, LongestReplyData, "the data bytes a reply holds");
                var response = new byte[LongestReplyData];
                r.Invoke("ISO15693_TransCOSCmd", () => Native.ISO15693_TransCOSCmd(c, c.Length, response), null,
                         "commandLength", c.Length);
                if (length != 0 && Replies.IsErrorReply(response)) length = Native.Iso15693ErrorReplySize;
                else if (!length.HasValue) length = Replies.SystemInfoLength(response);
                return Slice(response, 0, length.Value);
            }
        }
    }
}
