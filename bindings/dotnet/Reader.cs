// Vexa.Reader: the library's functions by family, with byte arrays and ints
// in and out and an exception for every failure.
using System;
using System.Collections.Generic;
using System.Text;

namespace Vexa
{
    /// <summary>A Type A card's or a Type B identity card's serial number and the byte before it.</summary>
    public sealed class CardSerial
    {
        /// <summary>The reply byte before the serial number, the reader's.</summary>
        public readonly byte Info;
        /// <summary>The serial number, in reply order.</summary>
        public readonly byte[] Serial;
        /// <summary>A serial number and the byte before it.</summary>
        public CardSerial(byte info, byte[] serial) { Info = info; Serial = serial; }
    }

    /// <summary>Data read from a card, with the serial number the reader reported.</summary>
    public sealed class CardData
    {
        /// <summary>The card's serial number.</summary>
        public readonly byte[] Serial;
        /// <summary>The data read.</summary>
        public readonly byte[] Data;
        /// <summary>Data and the serial number beside it.</summary>
        public CardData(byte[] serial, byte[] data) { Serial = serial; Data = data; }
    }

    /// <summary>An ISO/IEC 15693 card found by an inventory; Uid as the card sends it
    /// (least significant byte first), ready for addressed commands.</summary>
    public sealed class VicinityCard
    {
        /// <summary>The card's response flags.</summary>
        public readonly byte Flags;
        /// <summary>The card's data storage format identifier.</summary>
        public readonly byte Dsfid;
        /// <summary>The 8-byte UID, least significant byte first.</summary>
        public readonly byte[] Uid;
        /// <summary>One inventory record.</summary>
        public VicinityCard(byte flags, byte dsfid, byte[] uid) { Flags = flags; Dsfid = dsfid; Uid = uid; }

        /// <summary>The UID as it is usually written, most significant byte first.</summary>
        public string UidText
        {
            get
            {
                var reversed = (byte[])Uid.Clone();
                Array.Reverse(reversed);
                return BitConverter.ToString(reversed).Replace("-", "");
            }
        }
    }

    /// <summary>The reader, driven through the vexa library. Buffers the library overwrites
    /// (keys, data) are copies: the caller's arrays are never changed.</summary>
    public sealed class Reader
    {
        // Bytes whose meaning is the reader's (the same on the virtual reader).
        /// <summary>Key mode: authenticate with key A.</summary>
        public const byte KeyA = 0x00;
        /// <summary>Key mode: authenticate with key B.</summary>
        public const byte KeyB = 0x01;
        /// <summary>Halted cards answer too.</summary>
        public const byte ModeWakeUp = 0x00;
        /// <summary>Leave the card selected after reading its serial number.</summary>
        public const byte LeaveSelected = 0x00;
        /// <summary>ISO/IEC 15693 flags without the UID: high data rate.</summary>
        public const byte FlagsNonAddressed = 0x02;
        /// <summary>The transport key of new MIFARE Classic cards.</summary>
        public static readonly byte[] DefaultKey = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

        const int StatusFailed = 1;
        const int KeySize = 6;
        const int SerialSizeTypeA = 4;
        const int SerialSizeUltralight = 7;
        const int SerialSizeTypeB = 8;
        const int ClassicBlockSize = 16;
        const int UltralightReadSize = 16;
        const int UltralightPageSize = 4;
        const int VicinityBlockSize = 4;
        const int VicinityRecordSize = 10;
        const int UidSize = 8;
        const int LongestReply = 127;
        const int LongestReplyData = 126;  // the most data bytes a reply's LEN byte lets a function copy
        const int InventoryRecords = 240;
        const int SystemInfoSize = 15;

        bool? virtualReader;

        /// <summary>The reader itself.</summary>
        public readonly DeviceFamily Device;
        /// <summary>ISO/IEC 14443 Type A activation.</summary>
        public readonly TypeAFamily TypeA;
        /// <summary>MIFARE Classic.</summary>
        public readonly ClassicFamily Classic;
        /// <summary>MIFARE Ultralight.</summary>
        public readonly UltralightFamily Ultralight;
        /// <summary>ISO/IEC 14443 Type B.</summary>
        public readonly TypeBFamily TypeB;
        /// <summary>ISO/IEC 15693.</summary>
        public readonly Iso15693Family Iso15693;

        /// <summary>The reader behind the vexa library the process loads.</summary>
        public Reader()
        {
            Device = new DeviceFamily(this);
            TypeA = new TypeAFamily(this);
            Classic = new ClassicFamily(this);
            Ultralight = new UltralightFamily(this);
            TypeB = new TypeBFamily(this);
            Iso15693 = new Iso15693Family(this);
        }

        /// <summary>Whether the transport is the virtual reader, whose codes the
        /// exceptions can explain (asked once).</summary>
        public bool IsVirtualReader
        {
            get
            {
                if (!virtualReader.HasValue)
                {
                    try { virtualReader = Device.Version().StartsWith(Native.VirtualReaderMarker, StringComparison.Ordinal); }
                    catch (VexaException) { virtualReader = false; }
                }
                return virtualReader.Value;
            }
        }

        static Dictionary<string, int> Args(params object[] nameValue)
        {
            var args = new Dictionary<string, int>();
            for (int i = 0; i < nameValue.Length; i += 2) args[(string)nameValue[i]] = Convert.ToInt32(nameValue[i + 1]);
            return args;
        }

        /// <summary>Throws the exception that fits a result other than 0.</summary>
        void Check(string function, int result, byte[] detailBuffer, params object[] args)
        {
            if (result == Native.ResultOk) return;
            FunctionFacts facts = Native.Functions[function];
            var given = Args(args);
            foreach (Refusal r in facts.Refusals)
            {
                if (r.Refused(given, result))
                    throw new ArgumentRefusedException(function, result, string.Format(
                        "{0} ({1} {2}, accepted {3} to {4})", Native.ResultMeanings[result], r.Param,
                        given[r.Param], Math.Max(r.Lowest, 0), r.Highest));
            }
            if (facts.ForeignResult.HasValue && result == facts.ForeignResult.Value)
                throw NoReplyException.For(function, result, Native.ResultMeanings[result]);
            if (function == "MF_Request" && result == Native.ResultRequestFailed)
                throw new ReaderStatusException(function, result, null, Native.ResultMeanings[result]);
            int? detail = null;
            if (result == StatusFailed && facts.Detail != null && detailBuffer != null) detail = detailBuffer[0];
            throw new ReaderStatusException(function, result, detail, Meaning(result, detail));
        }

        string Meaning(int status, int? detail)
        {
            if (!IsVirtualReader) return null;
            string text;
            Native.VirtualReaderStatusMeanings.TryGetValue(status & 0xFF, out text);
            string detailText;
            if (detail.HasValue && Native.VirtualReaderDetailMeanings.TryGetValue(detail.Value, out detailText))
                text += ": " + detailText;
            return text;
        }

        static byte[] Copy(byte[] given, int size, string name)
        {
            if (given == null) throw new ArgumentNullException(name, string.Format("{0} takes {1} bytes", name, size));
            if (given.Length != size)
                throw new ArgumentOutOfRangeException(name, given.Length, string.Format("{0} takes {1} bytes", name, size));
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

        const string ClassicCard = "block of the largest MIFARE Classic card (4K)";
        const string VicinityBlocks = "block number an ISO/IEC 15693 request carries";

        /// <summary>The reader itself.</summary>
        public sealed class DeviceFamily
        {
            readonly Reader r;
            internal DeviceFamily(Reader reader) { r = reader; }

            /// <summary>The reader's version text.</summary>
            public string Version()
            {
                var version = new byte[LongestReply];
                r.Check("GetVersionNum", Native.GetVersionNum(version), null);
                return Encoding.ASCII.GetString(version).Split('\0')[0];
            }

            /// <summary>The reader's 9-byte serial number.</summary>
            public byte[] SerialNumber()
            {
                var serial = new byte[9];
                r.Check("GetSerNum", Native.GetSerNum(serial), null);
                return serial;
            }

            /// <summary>Drives the LED; returns the reply byte.</summary>
            public byte Led(byte param1, byte param2)
            {
                var reply = new byte[1];
                r.Check("ControlLED", Native.ControlLED(param1, param2, reply), reply);
                return reply[0];
            }

            /// <summary>Drives the buzzer; returns the reply byte.</summary>
            public byte Buzzer(byte param1, byte param2)
            {
                var reply = new byte[1];
                r.Check("ControlBuzzer", Native.ControlBuzzer(param1, param2, reply), reply);
                return reply[0];
            }
        }

        /// <summary>ISO/IEC 14443 Type A activation.</summary>
        public sealed class TypeAFamily
        {
            readonly Reader r;
            internal TypeAFamily(Reader reader) { r = reader; }

            /// <summary>The answer to request (ATQA), 2 bytes.</summary>
            public byte[] Request(byte mode = Native.MfRequestWakeup)
            {
                var answer = new byte[2];
                r.Check("MF_Request", Native.MF_Request(mode, answer), answer, "mode", mode);
                return answer;
            }

            /// <summary>Singles out one card.</summary>
            public CardSerial Anticollision()
            {
                var serial = new byte[SerialSizeTypeA];
                var info = new byte[1];
                r.Check("MF_Anticoll", Native.MF_Anticoll(serial, info), serial);
                return new CardSerial(info[0], serial);
            }

            /// <summary>Selects the card; returns the reader's 4 reply bytes.</summary>
            public byte[] Select(byte[] serial)
            {
                var copy = Copy(serial, SerialSizeTypeA, "serial");
                r.Check("MF_Select", Native.MF_Select(copy), null);
                return copy;
            }

            /// <summary>Halts the selected card.</summary>
            public void Halt() { r.Check("MF_Halt", Native.MF_Halt(), null); }

            /// <summary>Request, anticollision and select in one step.</summary>
            public CardSerial GetSerial(byte mode = ModeWakeUp, byte after = LeaveSelected)
            {
                var info = new byte[1];
                var serial = new byte[SerialSizeTypeA];
                r.Check("MF_Getsnr", Native.MF_Getsnr(mode, after, info, serial), info);
                return new CardSerial(info[0], serial);
            }
        }

        /// <summary>MIFARE Classic blocks and value blocks.</summary>
        public sealed class ClassicFamily
        {
            readonly Reader r;
            internal ClassicFamily(Reader reader) { r = reader; }

            /// <summary>Reads 1 to 15 blocks.</summary>
            public CardData Read(byte firstBlock, byte blockCount, byte[] key, byte keyMode = KeyA)
            {
                RunWithin(firstBlock, blockCount, Native.ClassicLastBlock, "blockCount", ClassicCard);
                var k = Copy(key, KeySize, "key");
                var data = new byte[ClassicBlockSize * Math.Max((int)blockCount, 1)];
                r.Check("MF_Read", Native.MF_Read(keyMode, firstBlock, blockCount, k, data), data,
                        "blockCount", blockCount);
                return new CardData(Slice(k, 0, SerialSizeTypeA), data);
            }

            /// <summary>Writes whole blocks; returns the card's serial number.</summary>
            public byte[] Write(byte firstBlock, byte[] data, byte[] key, byte keyMode = KeyA)
            {
                var k = Copy(key, KeySize, "key");
                var d = Blocks(data, ClassicBlockSize, "data");
                int count = d.Length / ClassicBlockSize;
                RunWithin(firstBlock, count, Native.ClassicLastBlock, "data", ClassicCard);
                r.Check("MF_Write", Native.MF_Write(keyMode, firstBlock, CountByte(count, "data"), k, d), null,
                        "blockCount", count);
                return Slice(k, 0, SerialSizeTypeA);
            }

            /// <summary>Makes a value block holding `value`.</summary>
            public void InitValue(byte block, int value, byte[] key, byte keyMode = KeyA)
            {
                r.Check("MF_InitValue", Native.MF_InitValue(keyMode, block, Copy(key, KeySize, "key"), ValueBytes(value)), null);
            }

            /// <summary>Returns the block's new value.</summary>
            public int Increment(byte block, int amount, byte[] key, byte keyMode = KeyA)
            {
                var value = ValueBytes(amount);
                r.Check("MF_Inc", Native.MF_Inc(keyMode, block, Copy(key, KeySize, "key"), value), null);
                return BitConverter.ToInt32(value, 0);
            }

            /// <summary>Returns the block's new value.</summary>
            public int Decrement(byte block, int amount, byte[] key, byte keyMode = KeyA)
            {
                var value = ValueBytes(amount);
                r.Check("MF_Dec", Native.MF_Dec(keyMode, block, Copy(key, KeySize, "key"), value), null);
                return BitConverter.ToInt32(value, 0);
            }

            // A MIFARE value: signed 32 bits, least significant byte first.
            static byte[] ValueBytes(int value)
            {
                var bytes = BitConverter.GetBytes(value);
                if (!BitConverter.IsLittleEndian) Array.Reverse(bytes);
                return bytes;
            }
        }

        /// <summary>MIFARE Ultralight pages.</summary>
        public sealed class UltralightFamily
        {
            readonly Reader r;
            internal UltralightFamily(Reader reader) { r = reader; }

            /// <summary>The card's 7-byte serial number.</summary>
            public byte[] Request(byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                r.Check("UL_Request", Native.UL_Request(mode, serial), serial);
                return serial;
            }

            /// <summary>Four pages from `page` on.</summary>
            public CardData Read(byte page, byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                var data = new byte[UltralightReadSize];
                r.Check("UL_HLRead", Native.UL_HLRead(mode, page, serial, data), data, "page", page);
                return new CardData(serial, data);
            }

            /// <summary>Writes one 4-byte page; returns the card's serial number.</summary>
            public byte[] Write(byte page, byte[] data, byte mode = ModeWakeUp)
            {
                var serial = new byte[SerialSizeUltralight];
                var d = Copy(data, UltralightPageSize, "data");
                r.Check("UL_HLWrite", Native.UL_HLWrite(mode, page, serial, d), d, "page", page);
                return serial;
            }
        }

        /// <summary>ISO/IEC 14443 Type B.</summary>
        public sealed class TypeBFamily
        {
            readonly Reader r;
            internal TypeBFamily(Reader reader) { r = reader; }

            /// <summary>The Type B identity card's 8-byte serial number.</summary>
            public CardSerial IdentitySerial(byte mode = ModeWakeUp, byte after = LeaveSelected)
            {
                var info = new byte[1];
                var serial = new byte[SerialSizeTypeB];
                r.Check("TYPEB_SFZSNR", Native.TYPEB_SFZSNR(mode, after, info, serial), info);
                return new CardSerial(info[0], serial);
            }
        }

        /// <summary>ISO/IEC 15693 vicinity cards: a null uid sends to any card (flags 0x02),
        /// a uid addresses that card (flags 0x22).</summary>
        public sealed class Iso15693Family
        {
            readonly Reader r;
            internal Iso15693Family(Reader reader) { r = reader; }

            static byte Flags(byte[] uid) { return uid != null ? (byte)Native.Iso15693FlagsAddressed : FlagsNonAddressed; }
            static byte[] Uid(byte[] uid) { return uid != null ? Copy(uid, UidSize, "uid") : new byte[UidSize]; }

            /// <summary>The cards in the field.</summary>
            public List<VicinityCard> Inventory()
            {
                var count = new byte[1];
                var records = new byte[InventoryRecords];
                r.Check("ISO15693_Inventory", Native.ISO15693_Inventory(count, records), count);
                if (count[0] * VicinityRecordSize > InventoryRecords)  // the library copied none of them
                    throw new NoReplyException("ISO15693_Inventory", Native.ResultOk, string.Format(
                        "the reply counts {0} cards; a reply holds at most {1}", count[0], InventoryRecords / VicinityRecordSize));
                var cards = new List<VicinityCard>();
                for (int at = 0; at < count[0] * VicinityRecordSize; at += VicinityRecordSize)
                    cards.Add(new VicinityCard(records[at], records[at + 1], Slice(records, at + 2, UidSize)));
                return cards;
            }

            /// <summary>Reads 4-byte blocks.</summary>
            public byte[] Read(byte firstBlock, byte blockCount, byte[] uid = null)
            {
                RunWithin(firstBlock, blockCount, Native.Iso15693LastBlock, "blockCount", VicinityBlocks);
                if (blockCount * VicinityBlockSize > LongestReplyData)
                    throw new ArgumentOutOfRangeException("blockCount", blockCount, string.Format(
                        "{0} blocks of {1} bytes do not fit the {2} data bytes of a reply",
                        blockCount, VicinityBlockSize, LongestReplyData));
                var data = new byte[LongestReply];
                r.Check("ISO15693_Read", Native.ISO15693_Read(Flags(uid), firstBlock, blockCount, Uid(uid), data),
                        data, "blockCount", blockCount);
                return Slice(data, 0, blockCount * VicinityBlockSize);
            }

            /// <summary>Writes whole 4-byte blocks.</summary>
            public void Write(byte firstBlock, byte[] data, byte[] uid = null)
            {
                var d = Blocks(data, VicinityBlockSize, "data");
                int count = d.Length / VicinityBlockSize;
                RunWithin(firstBlock, count, Native.Iso15693LastBlock, "data", VicinityBlocks);
                byte flags = Flags(uid);
                r.Check("ISO15693_Write", Native.ISO15693_Write(flags, firstBlock, CountByte(count, "data"), Uid(uid), d), d,
                        "blockCount", count, "flags", flags);
            }

            /// <summary>Locks a block for good.</summary>
            public void Lock(byte block, byte[] uid = null)
            {
                var reply = new byte[1];
                r.Check("ISO15693_Lock", Native.ISO15693_Lock(Flags(uid), block, Uid(uid), reply), reply, "block", block);
            }

            /// <summary>The card's 15 bytes of system information, response flags first.</summary>
            public byte[] SystemInfo(byte[] uid = null)
            {
                var info = new byte[SystemInfoSize];
                r.Check("ISO15693_GetSysInfo", Native.ISO15693_GetSysInfo(Flags(uid), Uid(uid), info), null);
                return info;
            }

            /// <summary>Writes the application family identifier.</summary>
            public void WriteAfi(byte afi, byte[] uid = null)
            {
                var reply = new byte[1];
                r.Check("ISO15693_WriteAFI", Native.ISO15693_WriteAFI(Flags(uid), afi, Uid(uid), reply), reply);
            }

            /// <summary>Writes the data storage format identifier.</summary>
            public void WriteDsfid(byte dsfid, byte[] uid = null)
            {
                var reply = new byte[1];
                r.Check("ISO15693_WriteDSFID", Native.ISO15693_WriteDSFID(Flags(uid), dsfid, Uid(uid), reply), reply);
            }
        }
    }
}
