// Waiting for cards and watching them with Vexa.Net: the shared cases of
// api/detection_cases.json, then against the virtual reader. With no
// argument its field is the built-in one (every family answers); with
// "empty" the field (VEXA_SIM_FIELD) holds no card, and the test measures
// the timeout and the cancellation.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using Vexa;

static class DetectionTest
{
    const double TimeoutSeconds = 0.2, Spread = 0.10;
    const int Runs = 10;
    static readonly TimeSpan Interval = TimeSpan.FromMilliseconds(500);
    static readonly TimeSpan CancelAfter = TimeSpan.FromMilliseconds(100);
    // What a loaded machine may add to a thread's wake-up, beyond the waits measured.
    static readonly TimeSpan SchedulingAllowance = TimeSpan.FromMilliseconds(250);
    static int failures;

    static void Expect(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    static byte[] Hex(string text)
    {
        return Enumerable.Range(0, text.Length / 2).Select(i => Convert.ToByte(text.Substring(2 * i, 2), 16)).ToArray();
    }

    static void SharedCases()
    {
        foreach (object[] c in DetectionCases.All)
        {
            var tracker = new CardTracker();
            var events = new List<string>();
            var cycles = (string[][])c[1];
            for (int n = 0; n < cycles.Length; n++)
            {
                var found = cycles[n].Select(t => new DetectedCard(CardFamily.Of(t.Substring(0, 1)), Hex(t.Substring(2)), "", null)).ToList();
                foreach (CardEventArgs e in tracker.Cycle(found, DateTime.UtcNow))
                    events.Add(n + " " + e.Event + " " + e.Card.Family.Letter + ":" + e.Card.UidText);
            }
            Expect(events.SequenceEqual((string[])c[2]), (string)c[0] + ": " + string.Join(", ", events));
        }
    }

    static void BuiltInField(Reader reader)
    {
        DetectedCard tag = reader.WaitForCard(TimeSpan.FromSeconds(1), CancellationToken.None, new[] { "v" });
        Expect(tag.Family.Name == "iso15693" && tag.UidText == "E004015012345678", "WaitForCard of a family: " + tag.UidText);

        var arrived = new List<DetectedCard>();
        int left = 0;
        var all = new ManualResetEvent(false);
        using (var watcher = new CardWatcher(reader, null, TimeSpan.FromMilliseconds(50)))
        {
            watcher.CardLeft += (s, e) => Interlocked.Increment(ref left);
            watcher.CardArrived += (s, e) => { lock (arrived) { arrived.Add(e.Card); if (arrived.Count == 5) all.Set(); } };
            watcher.Start();
            Expect(all.WaitOne(TimeSpan.FromSeconds(5)), "CardWatcher: every card of the built-in field arrives");
            Thread.Sleep(TimeSpan.FromMilliseconds(50 * 6));  // cycles enough to miss a card
            Expect(left == 0, "no card that stays is taken for gone");
            var clock = Stopwatch.StartNew();
            watcher.Stop();
            // One interval, and what a loaded machine may add to a thread's wake-up.
            Expect(clock.Elapsed < TimeSpan.FromMilliseconds(50) + SchedulingAllowance && !watcher.Running,
                   "Stop returns within one interval: " + clock.ElapsedMilliseconds + " ms");
        }
        var names = arrived.Select(c => c.Family.Letter + ":" + c.UidText).ToList();
        foreach (string expected in new[] { "a:3A7F01C4", "a:045C8A1A2B3C80", "a:08123456", "b:1B2C3D4E", "v:E004015012345678" })
            Expect(names.Contains(expected), "arrived " + expected);
        Expect(names.Distinct().Count() == names.Count, "each card arrives once: " + string.Join(", ", names));
        string shown = arrived.Select(c => c.ToString()).FirstOrDefault(t => t.Contains("3A 7F"));
        // Three Type A cards answer together: what kind each is stays unknown.
        Expect(shown == "Type A  3A 7F 01 C4  Type A card", "a card is shown as vexa watch shows it: " + shown);

        try { new CardWatcher(reader, new[] { "x" }); Expect(false, "an unknown family is refused"); }
        catch (ArgumentException) { Expect(true, "an unknown family is refused"); }
    }

    static double Median(List<double> values)
    {
        var sorted = values.OrderBy(v => v).ToList();
        return (sorted[(sorted.Count - 1) / 2] + sorted[sorted.Count / 2]) / 2;
    }

    static void EmptyField(Reader reader)
    {
        // Against the same wait with nothing in it, run in turn with it: what a
        // loaded machine adds to any wait is not the detection's.
        var times = new List<double>();
        var bare = new List<double>();
        try { reader.WaitForCard(TimeSpan.Zero); }  // once untimed: the code is compiled on its first run
        catch (CardTimeoutException) { }
        for (int i = 0; i < Runs; i++)
        {
            var clock = Stopwatch.StartNew();
            try { reader.WaitForCard(TimeSpan.FromSeconds(TimeoutSeconds)); Expect(false, "no card: a timeout"); }
            catch (CardTimeoutException) { times.Add(clock.Elapsed.TotalSeconds); }
            clock.Restart();
            new ManualResetEvent(false).WaitOne(TimeSpan.FromSeconds(TimeoutSeconds));
            bare.Add(clock.Elapsed.TotalSeconds - TimeoutSeconds);
        }
        // Never early; in the median run late by no more than a tenth beyond a
        // bare wait. A loaded machine may hold up any single wake-up; a fault of
        // the wait (a cycle begun past the deadline) shows in every run.
        Expect(times.Min() >= TimeoutSeconds && Median(times) - TimeoutSeconds <= Spread * TimeoutSeconds + Median(bare), string.Format(
            "WaitForCard({0} s) over {1} runs: {2} (a bare wait overshoots by up to {3:F4} s)", TimeoutSeconds, Runs,
            string.Join(" ", times.Select(t => t.ToString("F4"))), bare.Max()));

        using (var cancel = new CancellationTokenSource(CancelAfter))
        {
            var clock = Stopwatch.StartNew();
            try { reader.WaitForCard(Timeout.InfiniteTimeSpan, cancel.Token, null, Interval); Expect(false, "cancelled"); }
            catch (OperationCanceledException)
            {
                Expect(clock.Elapsed < CancelAfter + Interval + SchedulingAllowance,
                       "cancelled within one interval: " + clock.ElapsedMilliseconds + " ms");
            }
        }
    }

    // A watcher for tools/cli/tests/e2e/watch_e2e.py: one JSON line per event,
    // exit 0 after the second (1 when none comes within a minute).
    static int Watch(Reader reader)
    {
        int events = 0;
        var done = new ManualResetEvent(false);
        EventHandler<CardEventArgs> print = (s, e) =>
        {
            Console.WriteLine("{{\"event\": \"{0}\", \"family\": \"{1}\", \"uid\": \"{2}\", \"time\": \"{3:o}\"}}",
                              e.Event, e.Card.Family.Name, e.Card.UidText, e.Time);
            Console.Out.Flush();
            if (Interlocked.Increment(ref events) == 2) done.Set();
        };
        using (var watcher = new CardWatcher(reader, null, TimeSpan.FromMilliseconds(50)))
        {
            watcher.CardArrived += print;
            watcher.CardLeft += print;
            watcher.Failed += (s, e) => { Console.Error.WriteLine(e.ExceptionObject); done.Set(); };
            watcher.Start();
            done.WaitOne(TimeSpan.FromMinutes(1));
        }
        return events == 2 ? 0 : 1;
    }

    static int Main(string[] args)
    {
        var reader = new Reader();
        if (args.Length > 0 && args[0] == "watch") return Watch(reader);
        SharedCases();
        if (args.Length > 0 && args[0] == "empty") EmptyField(reader);
        else BuiltInField(reader);
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
