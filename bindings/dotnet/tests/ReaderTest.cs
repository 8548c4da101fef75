// Drives Vexa.Reader against the virtual reader's built-in field: reads,
// writes, inventories, and the exceptions with their details and meanings.
using System;
using System.Linq;
using System.Text;
using Vexa;

static class ReaderTest
{
    static int failures;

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

    // An argument out of range is refused before anything is sent.
    static void ExpectRefused<T>(Action call, string param, string what) where T : ArgumentException
    {
        try { call(); Expect(false, what + ": no exception"); }
        catch (T e) { Expect(e.ParamName == param, what + ": " + e.Message.Split('\n')[0]); }
    }

    static byte[] Hex(string text)
    {
        return Enumerable.Range(0, text.Length / 2).Select(i => Convert.ToByte(text.Substring(2 * i, 2), 16)).ToArray();
    }

    static int Main()
    {
        var reader = new Reader();
        Expect(reader.IsVirtualReader, "version " + reader.Device.Version());

        var key = (byte[])Reader.DefaultKey.Clone();
        CardData block = reader.Classic.Read(1, 1, key);
        Expect(Encoding.ASCII.GetString(block.Data) == "Hello from vexa!", "MIFARE Classic block 1");
        Expect(block.Serial.SequenceEqual(Hex("3A7F01C4")), "serial number beside the data");
        Expect(key.SequenceEqual(Reader.DefaultKey), "the caller's key is unchanged");

        var blocks = Enumerable.Range(0, 32).Select(i => (byte)i).ToArray();
        reader.Classic.Write(8, blocks, key);
        Expect(reader.Classic.Read(8, 2, key).Data.SequenceEqual(blocks), "written blocks read back");
        reader.Classic.InitValue(5, 100, key);
        Expect(reader.Classic.Increment(5, 20, key) == 120 && reader.Classic.Decrement(5, 150, key) == -30,
               "value block");

        Expect(reader.Ultralight.Request().SequenceEqual(Hex("045C8A1A2B3C80")), "Ultralight serial number");
        Expect(reader.TypeB.IdentitySerial().Serial.SequenceEqual(Hex("0123456789ABCDEF")), "Type B identity serial");

        var cards = reader.Iso15693.Inventory();
        Expect(cards.Count == 1 && cards[0].UidText == "E004015012345678", "inventory");
        reader.Iso15693.Write(10, Encoding.ASCII.GetBytes("abcdefgh"), cards[0].Uid);
        Expect(Encoding.ASCII.GetString(reader.Iso15693.Read(10, 2, cards[0].Uid)) == "abcdefgh", "15693 blocks read back");

        ExpectThrows<ReaderStatusException>(() => reader.Classic.Read(1, 1, new byte[6]), 1, 0x82, "wrong key", "wrong key");
        ExpectThrows<ArgumentRefusedException>(() => reader.Ultralight.Read(16), 10, null, "page 16", "page 16");
        ExpectThrows<ArgumentRefusedException>(() => reader.Iso15693.Read(0, 0), 1, null, "blockCount 0", "no blocks");

        ExpectRefused<ArgumentOutOfRangeException>(() => Native.MF_Read(0, 1, 2, key, new byte[16]), "data",
                                                   "a buffer too small for two blocks");
        ExpectRefused<ArgumentNullException>(() => Native.GetSerNum(null), "serialNumber", "a null output");
        ExpectRefused<ArgumentOutOfRangeException>(() => reader.Classic.Read(250, 10, key), "blockCount",
                                                   "blocks past the largest card's last");
        ExpectRefused<ArgumentOutOfRangeException>(() => reader.Classic.Write(0, new byte[16 * 257], key), "data",
                                                   "257 blocks, which a byte cannot count");
        ExpectRefused<ArgumentOutOfRangeException>(() => reader.Iso15693.Read(0, 40), "blockCount",
                                                   "more blocks than a reply holds");
        Expect(Native.MF_Read(0, 1, 0, null, null) == Native.ResultBadArgument, "the library's own refusal touches no buffer");

        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
