// Waiting for cards and watching them come and go: one detection cycle
// (which exchanges find the cards of each family), the tracker that turns
// the cycles into arrived and left events, Reader.WaitForCard and
// CardWatcher. The facts are DetectionFacts, generated from api/detection.json.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;

namespace Vexa
{
    /// <summary>A family of cards a detection cycle looks for.</summary>
    public sealed class CardFamily
    {
        /// <summary>type_a, type_b or iso15693.</summary>
        public readonly string Name;
        /// <summary>a, b or v.</summary>
        public readonly char Letter;
        /// <summary>Type A, Type B, ISO/IEC 15693.</summary>
        public readonly string Title;
        /// <summary>Exchanges of a cycle that finds no card of the family.</summary>
        public readonly int ExchangesEmpty;
        /// <summary>Exchanges more for each card found.</summary>
        public readonly int ExchangesPerCard;
        readonly int randomUidSize;
        readonly byte randomFirstByte;
        readonly bool alwaysRandom;

        internal CardFamily(string name, char letter, string title, int exchangesEmpty, int exchangesPerCard,
                            int randomUidSize, byte randomFirstByte, bool alwaysRandom)
        {
            Name = name; Letter = letter; Title = title;
            ExchangesEmpty = exchangesEmpty; ExchangesPerCard = exchangesPerCard;
            this.randomUidSize = randomUidSize; this.randomFirstByte = randomFirstByte; this.alwaysRandom = alwaysRandom;
        }

        /// <summary>Whether a card of this family with this UID may have drawn it at random.</summary>
        public bool MayBeRandom(byte[] uid)
        {
            return alwaysRandom || (randomUidSize != 0 && uid.Length == randomUidSize && uid[0] == randomFirstByte);
        }

        /// <summary>Its title: Type A, Type B, ISO/IEC 15693.</summary>
        public override string ToString() { return Title; }

        /// <summary>The family with this letter (a, b, v) or name (type_a).</summary>
        public static CardFamily Of(string letterOrName)
        {
            foreach (CardFamily f in DetectionFacts.Families)
                if (letterOrName == f.Letter.ToString() || letterOrName == f.Name) return f;
            throw new ArgumentException(string.Format("family '{0}' is none of a (Type A), b (Type B), v (ISO/IEC 15693)",
                                                      letterOrName), "families");
        }
    }

    /// <summary>A card a detection cycle found. Uid is as it is usually
    /// written (an ISO/IEC 15693 UID most significant byte first); Card is
    /// what the Reader's family gives for it: CardSerial (the anticollision's
    /// serial), the ATQB (byte[]) of a Type B card, or VicinityCard.</summary>
    public sealed class DetectedCard
    {
        /// <summary>Its family.</summary>
        public readonly CardFamily Family;
        /// <summary>Its UID, as written.</summary>
        public readonly byte[] Uid;
        /// <summary>What kind of card it is, where the answers tell.</summary>
        public readonly string Kind;
        /// <summary>What the Reader's family gives for it.</summary>
        public readonly object Card;

        /// <summary>A card found.</summary>
        public DetectedCard(CardFamily family, byte[] uid, string kind, object card)
        {
            Family = family; Uid = uid; Kind = kind; Card = card;
        }

        /// <summary>The UID in hex, as written.</summary>
        public string UidText { get { return BitConverter.ToString(Uid).Replace("-", ""); } }

        internal bool SameCard(DetectedCard other) { return Family == other.Family && Uid.SequenceEqual(other.Uid); }

        /// <summary>"Type A  A1 B2 C3 D4  MIFARE Classic 1K", as vexa watch prints it.</summary>
        public override string ToString()
        {
            return Family.Title + "  " + BitConverter.ToString(Uid).Replace("-", " ") + "  " + Kind;
        }
    }

    /// <summary>A card that arrived or left, and when the cycle saw it (UTC).</summary>
    public sealed class CardEventArgs : EventArgs
    {
        /// <summary>True when it arrived, false when it left.</summary>
        public readonly bool Arrived;
        /// <summary>The card.</summary>
        public readonly DetectedCard Card;
        /// <summary>When the cycle saw it, UTC.</summary>
        public readonly DateTime Time;

        /// <summary>An event.</summary>
        public CardEventArgs(bool arrived, DetectedCard card, DateTime time) { Arrived = arrived; Card = card; Time = time; }

        /// <summary>"arrived" or "left".</summary>
        public string Event { get { return Arrived ? "arrived" : "left"; } }

        /// <summary>"2026-12-13T16:02:03.456Z  arrived  Type A  A1 B2 C3 D4  MIFARE Classic 1K".</summary>
        public override string ToString()
        {
            return Time.ToString("yyyy-MM-dd'T'HH:mm:ss.fff'Z'", System.Globalization.CultureInfo.InvariantCulture) +
                   "  " + Event + "  " + Card;
        }
    }

    /// <summary>Turns what each cycle found into events: present cards keep
    /// their identity, a card is gone after MissThreshold silent cycles, and
    /// a random UID that changes while its card keeps answering stays the same
    /// card (one silent card and one new card with a random UID in a family).</summary>
    public sealed class CardTracker
    {
        sealed class Present { public DetectedCard Card; public int Misses; }

        readonly int missThreshold;
        readonly List<Present> present = new List<Present>();

        /// <summary>A tracker with no card present.</summary>
        public CardTracker(int missThreshold = DetectionFacts.MissThreshold) { this.missThreshold = missThreshold; }

        /// <summary>The cards present now.</summary>
        public IList<DetectedCard> PresentCards { get { return present.Select(p => p.Card).ToList(); } }

        /// <summary>One cycle's events: the cards that left (in the order they
        /// arrived), then those that arrived (in the order the cycle found them).</summary>
        public List<CardEventArgs> Cycle(IList<DetectedCard> found, DateTime time)
        {
            var fresh = new List<DetectedCard>();
            foreach (DetectedCard c in found)
                if (!present.Any(p => p.Card.SameCard(c)) && !fresh.Any(f => f.SameCard(c))) fresh.Add(c);
            foreach (CardFamily family in DetectionFacts.Families)
            {
                var gone = present.Where(p => p.Card.Family == family && family.MayBeRandom(p.Card.Uid) && p.Misses == 0
                                              && !found.Any(c => c.SameCard(p.Card))).ToList();
                var came = fresh.Where(c => c.Family == family && family.MayBeRandom(c.Uid)).ToList();
                if (gone.Count != 1 || came.Count != 1) continue;
                gone[0].Card = came[0];  // the same card, under its new UID
                fresh.Remove(came[0]);
            }
            var events = new List<CardEventArgs>();
            foreach (Present p in present.ToList())
            {
                if (found.Any(c => c.SameCard(p.Card))) { p.Misses = 0; continue; }
                if (++p.Misses < missThreshold) continue;
                present.Remove(p);
                events.Add(new CardEventArgs(false, p.Card, time));
            }
            foreach (DetectedCard c in fresh)
            {
                present.Add(new Present { Card = c, Misses = 0 });
                events.Add(new CardEventArgs(true, c, time));
            }
            return events;
        }
    }

    /// <summary>One detection cycle, and Reader.WaitForCard.</summary>
    public static class Detection
    {
        const int StatusFailed = 1;  // what the reader says when no card answered a request
        const byte CascadeTag = 0x88;  // a serial that begins so is the first part of a 7-byte UID
        const int PupiAt = 1, PupiSize = 4, AtqbSize = 12, ReplyBufferSize = 126;
        const byte ModeIdle = 0x01;

        /// <summary>The families to look for, in the cycle's order: letters (a, b, v) or names; all when null.</summary>
        public static CardFamily[] Families(IEnumerable<string> families)
        {
            if (families == null) return DetectionFacts.Families;
            var wanted = new HashSet<CardFamily>(families.Select(CardFamily.Of));
            if (wanted.Count == 0) throw new ArgumentException("no family to look for", "families");
            return DetectionFacts.Families.Where(wanted.Contains).ToArray();
        }

        /// <summary>The interval between cycles, checked; the default when null.</summary>
        public static TimeSpan Interval(TimeSpan? interval)
        {
            if (!interval.HasValue) return TimeSpan.FromMilliseconds(DetectionFacts.IntervalDefaultMs);
            double ms = interval.Value.TotalMilliseconds;
            if (ms < DetectionFacts.IntervalLowestMs || ms > DetectionFacts.IntervalHighestMs)
                throw new ArgumentOutOfRangeException("interval", interval.Value, string.Format(
                    "the interval must be {0} to {1} ms", DetectionFacts.IntervalLowestMs, DetectionFacts.IntervalHighestMs));
            return interval.Value;
        }

        static bool NoCard(ReaderStatusException e)
        {
            return e.Function == "MF_Request" ? e.Result == Native.ResultRequestFailed : e.Result == StatusFailed;
        }

        // Selects the card with this cascade level 1 serial and halts it, so that
        // the next idle-only request finds the others; adds it to `found`. False
        // when it does not answer or is there already.
        static bool Activated(Reader reader, CardSerial serial, byte[] atqa, List<DetectedCard> found)
        {
            CardFamily family = DetectionFacts.Families[0];
            byte[] selected;
            try
            {
                selected = reader.TypeA.Select(serial.Serial);
                reader.TypeA.Halt();
            }
            catch (ReaderStatusException e)
            {
                if (NoCard(e)) return false;  // it left during its activation
                throw;
            }
            byte[] uid = serial.Serial[0] == CascadeTag ? serial.Serial.Skip(1).Concat(selected).ToArray() : serial.Serial;
            if (found.Any(c => c.Uid.SequenceEqual(uid))) return false;  // a card that does not stay halted
            string kind;
            if (family.MayBeRandom(uid)) kind = DetectionFacts.RandomUidKind;
            // An ATQA that several cards answered together is the OR of theirs.
            else if (atqa == null || serial.Info != 1 ||
                     !DetectionFacts.TypeAKinds.TryGetValue(BitConverter.ToString(atqa).Replace("-", "") + "/" + uid.Length, out kind))
                kind = DetectionFacts.OtherTypeAKind;
            found.Add(new DetectedCard(family, uid, kind, serial));
            return true;
        }

        // The cards found before, each woken and selected by its serial; then new
        // ones, which come into the field idle, by idle-only requests (with none
        // known the first is a wake-up request, which a card another program
        // halted answers too).
        static void TypeA(Reader reader, List<DetectedCard> known, List<DetectedCard> found)
        {
            try
            {
                foreach (DetectedCard card in known)
                {
                    reader.TypeA.Request(Reader.ModeWakeUp);
                    Activated(reader, (CardSerial)card.Card, null, found);
                }
            }
            catch (ReaderStatusException e)
            {
                if (!NoCard(e)) throw;  // else no Type A card answers at all
            }
            byte mode = known.Count == 0 ? Reader.ModeWakeUp : ModeIdle;
            while (found.Count < DetectionFacts.MostTypeaCards)
            {
                byte[] atqa;
                CardSerial serial;
                try
                {
                    atqa = reader.TypeA.Request(mode);
                    serial = reader.TypeA.Anticollision();
                }
                catch (ReaderStatusException e)
                {
                    if (NoCard(e)) return;
                    throw;
                }
                if (!Activated(reader, serial, atqa, found)) return;
                mode = ModeIdle;
            }
        }

        static void TypeB(Reader reader, List<DetectedCard> known, List<DetectedCard> found)
        {
            var answer = new byte[ReplyBufferSize];
            int result = Native.TypeB_Request(answer);
            if (result == StatusFailed) return;
            if (result != Native.ResultOk)
            {
                string meaning;
                Native.ResultMeanings.TryGetValue(result, out meaning);
                throw new ReaderStatusException("TypeB_Request", result, null, meaning);
            }
            var atqb = answer.Take(AtqbSize).ToArray();
            found.Add(new DetectedCard(DetectionFacts.Families[1], atqb.Skip(PupiAt).Take(PupiSize).ToArray(), "Type B card", atqb));
        }

        static void Iso15693(Reader reader, List<DetectedCard> known, List<DetectedCard> found)
        {
            List<VicinityCard> tags;
            try { tags = reader.Iso15693.Inventory(); }
            catch (ReaderStatusException e)
            {
                if (NoCard(e)) return;
                throw;
            }
            foreach (VicinityCard t in tags)
                found.Add(new DetectedCard(DetectionFacts.Families[2], t.Uid.Reverse().ToArray(), "ISO/IEC 15693 tag", t));
        }

        /// <summary>One cycle: every card of these families that answers.
        /// `known` are the cards present since an earlier cycle (CardTracker.PresentCards).
        /// A failure other than an empty field is thrown.</summary>
        public static List<DetectedCard> Detect(this Reader reader, CardFamily[] families, IList<DetectedCard> known = null)
        {
            var found = new List<DetectedCard>();
            foreach (CardFamily f in families)
            {
                var ofFamily = known == null ? new List<DetectedCard>() : known.Where(c => c.Family == f).ToList();
                var more = new List<DetectedCard>();
                if (f == DetectionFacts.Families[0]) TypeA(reader, ofFamily, more);
                else if (f == DetectionFacts.Families[1]) TypeB(reader, ofFamily, more);
                else Iso15693(reader, ofFamily, more);
                found.AddRange(more);
            }
            return found;
        }

        /// <summary>Polls until a card answers and returns it (one already in
        /// the field at once). Throws CardTimeoutException after `timeout`
        /// (Timeout.InfiniteTimeSpan: no end) and OperationCanceledException
        /// when `cancel` is cancelled, within one poll interval.</summary>
        public static DetectedCard WaitForCard(this Reader reader, TimeSpan timeout, CancellationToken cancel,
                                               IEnumerable<string> families = null, TimeSpan? interval = null)
        {
            CardFamily[] chosen = Families(families);
            TimeSpan pause = Interval(interval);
            bool endless = timeout == Timeout.InfiniteTimeSpan;
            if (!endless && timeout < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException("timeout", timeout, "the timeout must be 0 or more");
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (true)
            {
                cancel.ThrowIfCancellationRequested();
                List<DetectedCard> found = reader.Detect(chosen);
                if (found.Count > 0) return found[0];
                TimeSpan left = timeout - clock.Elapsed;
                if (!endless && left <= TimeSpan.Zero) throw new CardTimeoutException(timeout);
                if (cancel.WaitHandle.WaitOne(endless || pause < left ? pause : left))
                    cancel.ThrowIfCancellationRequested();
                // A cycle takes exchanges: none is started past the deadline.
                if (!endless && clock.Elapsed >= timeout) throw new CardTimeoutException(timeout);
            }
        }

        /// <summary>WaitForCard with no cancellation.</summary>
        public static DetectedCard WaitForCard(this Reader reader, TimeSpan timeout)
        {
            return reader.WaitForCard(timeout, CancellationToken.None);
        }

        /// <summary>WaitForCard on a pool thread, for `await`: the same
        /// timeout, cancellation and families.</summary>
        public static System.Threading.Tasks.Task<DetectedCard> WaitForCardAsync(
            this Reader reader, TimeSpan timeout, CancellationToken cancel,
            IEnumerable<string> families = null, TimeSpan? interval = null)
        {
            return System.Threading.Tasks.Task.Run(() => reader.WaitForCard(timeout, cancel, families, interval),
                                                   cancel);
        }
    }

    /// <summary>No card answered within the time given (a TimeoutException:
    /// no library call failed).</summary>
    public class CardTimeoutException : TimeoutException
    {
        /// <summary>The time given.</summary>
        public readonly TimeSpan Timeout;

        /// <summary>No card within `timeout`.</summary>
        public CardTimeoutException(TimeSpan timeout)
            : base(string.Format("no card answered within {0} s", timeout.TotalSeconds))
        {
            Timeout = timeout;
        }
    }

    /// <summary>Watches the field on a thread of its own: CardArrived and
    /// CardLeft are raised on that thread, Failed once when the reader fails
    /// (the watch then ends). Stop (or Dispose) ends it within one poll interval.</summary>
    public sealed class CardWatcher : IDisposable
    {
        readonly Reader reader;
        readonly CardFamily[] families;
        readonly TimeSpan interval;
        readonly int missThreshold;
        readonly object gate = new object();
        Thread thread;
        ManualResetEvent stop;

        /// <summary>A card arrived.</summary>
        public event EventHandler<CardEventArgs> CardArrived;
        /// <summary>A card left.</summary>
        public event EventHandler<CardEventArgs> CardLeft;
        /// <summary>The reader failed; the watch has ended.</summary>
        public event EventHandler<UnhandledExceptionEventArgs> Failed;

        /// <summary>A watcher of these families (all when null), not yet started.</summary>
        public CardWatcher(Reader reader, IEnumerable<string> families = null, TimeSpan? interval = null,
                           int missThreshold = DetectionFacts.MissThreshold)
        {
            if (reader == null) throw new ArgumentNullException("reader");
            if (missThreshold < 1) throw new ArgumentOutOfRangeException("missThreshold", missThreshold, "at least 1");
            this.reader = reader;
            this.families = Detection.Families(families);
            this.interval = Detection.Interval(interval);
            this.missThreshold = missThreshold;
        }

        /// <summary>Whether the watch runs.</summary>
        public bool Running { get { lock (gate) return thread != null && thread.IsAlive; } }

        /// <summary>Starts watching (again: with a fresh tracker, every card present arrives anew).</summary>
        public void Start()
        {
            lock (gate)
            {
                if (thread != null && thread.IsAlive) return;
                stop = new ManualResetEvent(false);
                ManualResetEvent myStop = stop;
                thread = new Thread(() => Run(myStop)) { IsBackground = true, Name = "vexa card watcher" };
                thread.Start();
            }
        }

        /// <summary>Stops watching; returns once the watch thread has ended
        /// (within one poll interval; at once when called from an event handler).</summary>
        public void Stop()
        {
            Thread running;
            lock (gate)
            {
                running = thread;
                if (stop != null) stop.Set();
                stop = null;
                thread = null;
            }
            if (running != null && running != Thread.CurrentThread) running.Join();
        }

        /// <summary>Stops watching.</summary>
        public void Dispose() { Stop(); }

        void Run(ManualResetEvent stopped)
        {
            var tracker = new CardTracker(missThreshold);
            try
            {
                while (!stopped.WaitOne(0))
                {
                    List<DetectedCard> found = reader.Detect(families, tracker.PresentCards);
                    foreach (CardEventArgs e in tracker.Cycle(found, DateTime.UtcNow))
                    {
                        if (stopped.WaitOne(0)) return;
                        EventHandler<CardEventArgs> handler = e.Arrived ? CardArrived : CardLeft;
                        if (handler != null) handler(this, e);
                    }
                    stopped.WaitOne(interval);
                }
            }
            catch (Exception e)
            {
                EventHandler<UnhandledExceptionEventArgs> failed = Failed;
                if (failed != null) failed(this, new UnhandledExceptionEventArgs(e, false));
            }
        }
    }
}
