// Cards put into and taken out of the virtual reader's field through
// Vexa.VirtualReader, seen by a Reader in this process, and by it when
// another process (this program run again) puts and takes them. The field
// file is the one VEXA_SIM_FIELD names; the test writes it first.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using Vexa;

static class VirtualReaderTest
{
    const string Uid = "0A0B0C0D";
    const string Card = "{\"cards\": [{\"type\": \"mifare-classic-1k\", \"uid\": \"0A0B0C0D\", \"name\": \"badge\"}]}";
    static int failures;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    static string Present(Reader reader)
    {
        try { return BitConverter.ToString(reader.Classic.Read(1, 1, Reader.DefaultKey).Serial).Replace("-", ""); }
        catch (VexaException) { return null; }
    }

    // Runs this program again to put or take, as another process would.
    static int Again(string arguments)
    {
        string self = typeof(VirtualReaderTest).Assembly.Location;
        string host = Process.GetCurrentProcess().MainModule.FileName;
        bool hosted = !host.EndsWith(".exe", StringComparison.OrdinalIgnoreCase) ||
                      Path.GetFileName(host).StartsWith("mono", StringComparison.OrdinalIgnoreCase);
        var start = new ProcessStartInfo(hosted ? host : self, (hosted ? "\"" + self + "\" " : "") + arguments);
        start.UseShellExecute = false;
        using (var child = Process.Start(start)) { child.WaitForExit(); return child.ExitCode; }
    }

    static int Main(string[] args)
    {
        string field = Environment.GetEnvironmentVariable("VEXA_SIM_FIELD");
        if (args.Length == 2 && args[0] == "--put") { new VirtualReader(field).Put(args[1]); return 0; }
        if (args.Length == 2 && args[0] == "--take") { new VirtualReader(field).Take(args[1]); return 0; }

        File.Delete(field);
        try { new Reader().Classic.Read(1, 1, Reader.DefaultKey); Expect(false, "no field file: an exception"); }
        catch (VexaException e) { Expect(e.Message.Contains("virtual reader cannot use its field") && e.Message.Contains(field), e.Message); }
        File.WriteAllText(field, "{\"cards\": []}");
        string card = Path.Combine(Path.GetDirectoryName(Path.GetFullPath(field)), "vr-badge.json");
        File.WriteAllText(card, Card);
        var reader = new Reader();
        var shared = new VirtualReader();
        Expect(Present(reader) == null, "an empty field");
        var put = shared.Put(card);
        Expect(put.Count == 1 && put[0].Uid == Uid && put[0].Name == "badge", "Put reports the card");
        Expect(Present(reader) == Uid, "put here, seen here");
        Expect(shared.Cards().Select(c => c.Type).SequenceEqual(new[] { "mifare-classic-1k" }), "Cards lists it");
        shared.Take(Uid);
        Expect(Present(reader) == null, "taken here, gone here");

        Expect(Again("--put \"" + card + "\"") == 0 && Present(reader) == Uid, "put by another process, seen here");
        Expect(Again("--take " + Uid) == 0 && Present(reader) == null, "taken by another process, gone here");

        try { shared.Take(Uid); Expect(false, "no such card: no exception"); }
        catch (FieldException e) { Expect(e.Result == FieldException.NoSuchCard && e.Message.Contains(Uid), e.Message); }
        Expect(shared.TakeAll().Count == 0, "TakeAll of an empty field");
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
