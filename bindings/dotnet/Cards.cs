// What Vexa.Reader returns about cards: serial numbers, data with the serial
// number beside it, inventory records and ISO/IEC 15693 system information.
using System;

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
        public string UidText { get { return UidToText(Uid); } }

        internal static string UidToText(byte[] uid)
        {
            var reversed = (byte[])uid.Clone();
            Array.Reverse(reversed);
            return BitConverter.ToString(reversed).Replace("-", "");
        }
    }

    /// <summary>An ISO/IEC 15693 card's system information. A part the card's information
    /// flags say it left out is null.</summary>
    public sealed class SystemInfo
    {
        const int InfoFlagsAt = 1;
        const int UidAt = 2;
        const int UidSize = 8;
        const byte HasDsfid = 0x01;
        const byte HasAfi = 0x02;
        const byte HasMemorySize = 0x04;
        const byte HasIcReference = 0x08;
        const int BlockSizeMask = 0x1F;  // the memory size's second byte: block size - 1 in its low 5 bits

        /// <summary>The reply as the library copied it, response flags first.</summary>
        public readonly byte[] Raw;
        /// <summary>The response flags.</summary>
        public readonly byte Flags;
        /// <summary>The information flags: which parts follow the UID.</summary>
        public readonly byte InfoFlags;
        /// <summary>The 8-byte UID, least significant byte first.</summary>
        public readonly byte[] Uid;
        /// <summary>The data storage format identifier.</summary>
        public readonly byte? Dsfid;
        /// <summary>The application family identifier.</summary>
        public readonly byte? Afi;
        /// <summary>The number of blocks.</summary>
        public readonly int? BlockCount;
        /// <summary>The bytes of one block.</summary>
        public readonly int? BlockSize;
        /// <summary>The IC reference.</summary>
        public readonly byte? IcReference;

        /// <summary>The system information in a reply (response flags, information flags, UID,
        /// then each part its information flags name, in order).</summary>
        public SystemInfo(byte[] raw)
        {
            if (raw == null) throw new ArgumentNullException("raw");
            if (raw.Length < UidAt + UidSize)
                throw new ArgumentOutOfRangeException("raw", raw.Length, "system information holds at least 10 bytes");
            Raw = (byte[])raw.Clone();
            Flags = raw[0];
            InfoFlags = raw[InfoFlagsAt];
            Uid = new byte[UidSize];
            Array.Copy(raw, UidAt, Uid, 0, UidSize);
            int at = UidAt + UidSize;
            if ((InfoFlags & HasDsfid) != 0 && at < raw.Length) Dsfid = raw[at++];
            if ((InfoFlags & HasAfi) != 0 && at < raw.Length) Afi = raw[at++];
            if ((InfoFlags & HasMemorySize) != 0 && at + 1 < raw.Length)
            {
                BlockCount = raw[at] + 1;
                BlockSize = (raw[at + 1] & BlockSizeMask) + 1;
                at += 2;
            }
            if ((InfoFlags & HasIcReference) != 0 && at < raw.Length) IcReference = raw[at];
        }

        /// <summary>The UID as it is usually written, most significant byte first.</summary>
        public string UidText { get { return VicinityCard.UidToText(Uid); } }
    }
}
