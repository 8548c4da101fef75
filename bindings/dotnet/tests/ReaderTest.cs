// Drives Vexa.Reader against the virtual reader's built-in field: a session
// per family (reads, writes, inventories, transparent commands), the reply
// lengths, the calls by name, and the exceptions with their details and
// meanings. Cases run in order: a later one may read what an earlier wrote.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using Vexa;

static class ReaderTest
{
    static int failures;
    static readonly byte[] Greeting = Encoding.ASCII.GetBytes("Hello from vexa!");
    static readonly byte[] ClassicSerial = Hex("3A7F01C4");
    static readonly byte[] UltralightSerial = Hex("045C8A1A2B3C80");
    static readonly byte[] SwOk = Hex("9000");
    static readonly byte[] EndsInFill = Hex("0102A5A5");
    const int TagBlocks = 28;
    const int FreeBlock = 20;
    const byte Flags = Reader.FlagsNonAddressed;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    static void ExpectThrows<T>(Action call, int result, int? detail, string meaning, string what) where T : VexaException
    {
        try { call(); Expect(false, what + ": no exception"); }
        catch (T e)
        {
            Expect(e.Result == result && e.Detail == detail && e.Meaning != null && e.Meaning.Contains(meaning),
                   what + ": " + e.Message);
        }
    }

    static byte[] Hex(string text)
    {
        return Enumerable.Range(0, text.Length / 2).Select(i => Convert.ToByte(text.Substring(2 * i, 2), 16)).ToArray();
    }

    static byte[] Cat(params byte[][] parts) { return parts.SelectMany(p => p).ToArray(); }

    static bool Same(byte[] a, byte[] b) { return a.SequenceEqual(b); }

    static int Main()
    {
        using (var reader = new Reader())
        {
            Sessions(reader);
            Failures(reader);
        }
        var disposed = new Reader();
        disposed.Dispose();
        try { disposed.Device.Version(); Expect(false, "a disposed reader: no exception"); }
        catch (ObjectDisposedException) { Expect(true, "a disposed reader sends nothing"); }
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    static void Sessions(Reader reader)
    {
        var key = (byte[])Reader.DefaultKey.Clone();
        var blocks = Enumerable.Range(0, 32).Select(i => (byte)i).ToArray();
        var ownSerial = Hex("1122334455667788");
        List<VicinityCard> cards = null;
        var sessions = new List<KeyValuePair<string, Func<bool>>>
        {
            // The reader itself.
            Case("version", () => reader.IsVirtualReader && reader.Device.Version() == "vexa virtual reader 1.0"),
            Case("serial number set and read back", () =>
                reader.Device.SetSerialNumber(ownSerial) == 0 && Same(reader.Device.SerialNumber().Skip(1).ToArray(), ownSerial)),
            Case("address, speed, LED, buzzer", () =>
                reader.Device.SetAddress(0) == 0 && reader.Device.SetSpeed(4) == 4 &&
                reader.Device.Led(1, 1) == 0 && reader.Device.Buzzer(1, 1) == 0),
            Case("user information", () => { reader.Device.WriteUserInfo(0, Hex("0102")); return true; }),
            // Type A activation.
            Case("Type A request, anticollision, select, halt", () =>
            {
                bool answered = reader.TypeA.Request().Length == 2;
                CardSerial card = reader.TypeA.Anticollision();
                bool selected = Same(card.Serial, ClassicSerial) && reader.TypeA.Select(card.Serial).Length == 4;
                reader.TypeA.Halt();
                return answered && selected && Same(reader.TypeA.GetSerial(Reader.ModeWakeUp).Serial, ClassicSerial);
            }),
            // MIFARE Classic.
            Case("Classic block 1, serial beside it, key untouched", () =>
            {
                CardData block = reader.Classic.Read(1, 1, key);
                return Same(block.Data, Greeting) && Same(block.Serial, ClassicSerial) && Same(key, Reader.DefaultKey);
            }),
            Case("Classic blocks written read back", () =>
                Same(reader.Classic.Write(8, blocks), ClassicSerial) && Same(reader.Classic.Read(8, 2).Data, blocks)),
            Case("Classic value block", () =>
            {
                reader.Classic.InitValue(5, 100, key);
                return reader.Classic.Increment(5, 20) == 120 && reader.Classic.Decrement(5, 150, key) == -30;
            }),
            Case("Classic restore reply ending in A5 kept whole", () =>
            {
                reader.Classic.InitValue(6, BitConverter.ToInt32(EndsInFill, 0));
                return Same(reader.Classic.Restore(Reader.KeyA, Cat(new byte[] { 6, 6 }, Reader.DefaultKey)),
                            Cat(ClassicSerial, EndsInFill));
            }),
            // MIFARE Ultralight.
            Case("Ultralight pages", () =>
                Same(reader.Ultralight.Request(), UltralightSerial) &&
                Same(reader.Ultralight.Write(8, Hex("01020304")), UltralightSerial) &&
                Same(reader.Ultralight.Read(8).Data.Take(4).ToArray(), Hex("01020304"))),
            // Type B.
            Case("Type B ATQB and halt answer", () =>
            {
                byte[] atqb = reader.TypeB.Request();
                return atqb.Length == Native.AtqbSize && Same(atqb.Take(5).ToArray(), Hex("501B2C3D4E")) &&
                       Same(reader.TypeB.TypeB(), new byte[1]);
            }),
            Case("Type B identity serial and APDUs", () =>
                Same(reader.TypeB.IdentitySerial().Serial, Hex("0123456789ABCDEF")) &&
                Same(reader.TypeB.Transceive(Hex("00A4040006F07665786101")), SwOk) &&
                Same(reader.TypeB.Transceive(Hex("00B0000010")), Cat(Greeting, SwOk))),
            Case("Type B reply whose check byte is A5 kept whole", () =>
                Same(reader.TypeB.Transceive(Hex("00D600300401020332")), SwOk) &&
                Same(reader.TypeB.Transceive(Hex("00B0003004")), Hex("010203329000"))),
            // ISO/IEC 15693.
            Case("inventory", () =>
            {
                cards = reader.Iso15693.Inventory();
                return cards.Count == 1 && cards[0].UidText == "E004015012345678";
            }),
            Case("15693 blocks written read back", () =>
            {
                reader.Iso15693.Write(10, Encoding.ASCII.GetBytes("abcdefgh"), cards[0].Uid);
                return Encoding.ASCII.GetString(reader.Iso15693.Read(10, 2, cards[0].Uid)) == "abcdefgh" &&
                       Same(reader.Iso15693.Read(0, 4), Greeting);
            }),
            Case("15693 system information", () =>
            {
                SystemInfo info = reader.Iso15693.SystemInfo(cards[0].Uid);
                return Same(info.Uid, cards[0].Uid) && info.BlockCount == TagBlocks && info.BlockSize == 4 &&
                       info.Raw.Length == 15;
            }),
            Case("15693 security status, select, reset, AFI, DSFID", () =>
            {
                bool status = reader.Iso15693.SecurityStatus(0, 3).Length == 3;
                reader.Iso15693.WriteAfi(7, cards[0].Uid);
                reader.Iso15693.WriteDsfid(9);
                bool written = reader.Iso15693.SystemInfo().Afi == 7 && reader.Iso15693.Inventory()[0].Dsfid == 9;
                return status && written && reader.Iso15693.Select(cards[0].Uid) == 0 &&
                       reader.Iso15693.ResetToReady(cards[0].Uid) == 0;
            }),
            Case("15693 replies ending in A5 kept whole", () =>
            {
                reader.Iso15693.Write(FreeBlock, Cat(EndsInFill, EndsInFill));
                var replies = new[]
                {
                    Tuple.Create(new byte[] { Flags, 0x20, FreeBlock }, Cat(new byte[1], EndsInFill)),
                    Tuple.Create(Cat(new byte[] { 0x22, 0x20 }, cards[0].Uid, new byte[] { FreeBlock }), Cat(new byte[1], EndsInFill)),
                    Tuple.Create(new byte[] { Flags, 0x23, FreeBlock, 1 }, Cat(new byte[1], EndsInFill, EndsInFill)),
                    Tuple.Create(new byte[] { Flags, 0x2C, FreeBlock, 1 }, new byte[3]),
                    Tuple.Create(new byte[] { Flags, 0x20, TagBlocks }, new byte[] { 0x01, 0x10 }),
                    Tuple.Create(new byte[] { Flags, 0x26 }, new byte[1]),
                };
                bool whole = replies.All(c => Same(reader.Iso15693.Transceive(c.Item1), c.Item2));
                byte[] info = reader.Iso15693.Transceive(new byte[] { Flags, 0x2B });
                return whole && info.Length == 15 && Same(info.Skip(2).Take(8).ToArray(), cards[0].Uid) &&
                       Same(reader.Iso15693.Transceive(new byte[] { Flags, 0xA5, 4 }, 3), new byte[] { 0x01, 0x01 });
            }),
            Case("15693 lock a block, AFI and DSFID", () =>
            {
                reader.Iso15693.Lock(27, cards[0].Uid);
                reader.Iso15693.LockAfi();
                reader.Iso15693.LockDsfid(cards[0].Uid);
                return reader.Iso15693.SecurityStatus(27, 1)[0] != 0;
            }),
            Case("15693 stay quiet, then ready again", () =>
                reader.Iso15693.StayQuiet(cards[0].Uid) == 0 && reader.Iso15693.ResetToReady(cards[0].Uid) == 0 &&
                reader.Iso15693.Inventory().Count == 1),
            // Any function by name.
            Case("call by name, the caller's key untouched", () =>
            {
                var args = new Dictionary<string, object> { { "keyMode", 0 }, { "firstBlock", 1 }, { "blockCount", 1 }, { "key", key } };
                IDictionary<string, byte[]> outs = reader.Call("MF_Read", args);
                return Same(outs["data"], Greeting) && Same(outs["key"].Take(4).ToArray(), ClassicSerial) &&
                       Same(key, Reader.DefaultKey);
            }),
        };
        foreach (var c in sessions)
        {
            bool ok;
            try { ok = c.Value(); }
            catch (Exception e) { ok = false; Console.WriteLine("      " + e.GetType().Name + ": " + e.Message); }
            Expect(ok, c.Key);
        }
    }

    static KeyValuePair<string, Func<bool>> Case(string name, Func<bool> check)
    {
        return new KeyValuePair<string, Func<bool>>(name, check);
    }

    static void Failures(Reader reader)
    {
        var key = Reader.DefaultKey;
        ExpectThrows<ReaderStatusException>(() => reader.Classic.Read(1, 1, new byte[6]), 1, 0x82, "wrong key", "wrong key");
        ExpectThrows<ReaderStatusException>(() => reader.Iso15693.Read(TagBlocks, 1), 1, 0x10, "not available", "block past the tag's last");
        ExpectThrows<ReaderStatusException>(() => reader.Device.SetSpeed(9), 1, 0x88, "does not accept", "speed code 9");
        ExpectThrows<ReaderStatusException>(() => { reader.TypeA.GetSerial(); reader.TypeA.Transceive(Hex("00A40400")); },
                                            1, 0x89, "does not support", "a transparent command to a MIFARE Classic card");
        ExpectThrows<ArgumentRefusedException>(() => reader.Ultralight.Read(16), 10, null, "page 16", "page 16");
        ExpectThrows<ArgumentRefusedException>(() => reader.Iso15693.Read(0, 0), 1, null, "blockCount 0", "no blocks");
        ExpectThrows<ArgumentRefusedException>(() => reader.Device.WriteUserInfo(0, new byte[249]), 10, null, "count 249",
                                               "249 bytes of user information");
        ExpectThrows<ArgumentRefusedException>(() => reader.TypeA.Transceive(new byte[251]), 10, null, "commandLength 251",
                                               "a Type A command longer than a frame");
        ExpectThrows<ArgumentRefusedException>(() => reader.Call("MF_Read", new Dictionary<string, object> {
                                                   { "keyMode", 0 }, { "firstBlock", 1 }, { "blockCount", 16 }, { "key", key } }),
                                               10, null, "blockCount 16", "16 blocks by name");
        try { reader.Classic.Read(1, 1, new byte[6]); }
        catch (ReaderStatusException e) { Expect(e.Status == 1 && e.Function == "MF_Read", "the status of " + e.Message); }

        var refusals = new[]
        {
            Tuple.Create<Action, string, Type>(() => Native.MF_Read(0, 1, 2, key, new byte[16]), "data", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => Native.GetSerNum(null), "serialNumber", typeof(ArgumentNullException)),
            Tuple.Create<Action, string, Type>(() => reader.Classic.Read(250, 10, key), "blockCount", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Classic.Write(0, new byte[16 * 257], key), "data", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.Read(0, 40), "blockCount", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.Read(0, 2, null, null, 64), "blockCount", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.SecurityStatus(0, 126), "blockCount", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.Read(0, 1, null, Reader.FlagsAddressed), "uid", typeof(ArgumentNullException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.Transceive(new byte[] { Flags, 0xA5, 4 }), "replyLength", typeof(ArgumentException)),
            Tuple.Create<Action, string, Type>(() => reader.Iso15693.Transceive(new byte[] { Flags, 0x23 }), "command", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.TypeA.Transceive(new byte[1]), "command", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Call("MF_Read", new Dictionary<string, object> {
                { "keyMode", 0 }, { "firstBlock", 301 }, { "blockCount", 1 }, { "key", key } }), "firstBlock", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Call("MF_Read", new Dictionary<string, object> {
                { "keyMode", 0 }, { "firstBlock", 1 }, { "blockCount", 1 }, { "key", new byte[5] } }), "key", typeof(ArgumentOutOfRangeException)),
            Tuple.Create<Action, string, Type>(() => reader.Call("MF_Read", new Dictionary<string, object> {
                { "keyMode", 0 }, { "firstBlock", 1 }, { "blockCount", 1 }, { "key", key }, { "data", new byte[16] } }), "data", typeof(ArgumentException)),
            Tuple.Create<Action, string, Type>(() => reader.Call("MF_Read", new Dictionary<string, object> {
                { "keyMode", 0 }, { "firstBlock", 1 }, { "blockCount", 1 }, { "key", key }, { "keyType", 0 } }), "keyType", typeof(ArgumentException)),
        };
        foreach (var r in refusals)
        {
            try { r.Item1(); Expect(false, "refused " + r.Item2 + ": no exception"); }
            catch (ArgumentException e)
            {
                Expect(e.GetType() == r.Item3 && e.ParamName == r.Item2, "refused " + r.Item2 + ": " + e.Message.Split('\n')[0]);
            }
        }
        Expect(Native.MF_Read(0, 1, 0, null, null) == Native.ResultBadArgument, "the library's own refusal touches no buffer");
    }
}
