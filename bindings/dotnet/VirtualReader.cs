// The virtual reader's field, changed while programs use it: cards put in
// from a card image or field file, taken out by UID, listed. The work is
// the virtual reader's own (vexaSimPut, vexaSimTake, vexaSimList), which the
// vexa tool and the Python package call too.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Vexa
{
    /// <summary>A card in the virtual reader's field.</summary>
    public sealed class FieldCard
    {
        /// <summary>The UID in hex (a Type B card's PUPI).</summary>
        public string Uid { get; internal set; }
        /// <summary>The card's type as the field file names it, such as "mifare-classic-1k".</summary>
        public string Type { get; internal set; }
        /// <summary>Its name in the field file, or "".</summary>
        public string Name { get; internal set; }
    }

    /// <summary>A field function that failed; the message names the file and the reason.</summary>
    public class FieldException : Exception
    {
        /// <summary>The field could not be locked or written; it is as it was.</summary>
        public const int NotDone = 1;
        /// <summary>No card with the UID given is in the field.</summary>
        public const int NoSuchCard = 2;
        /// <summary>A file that cannot be read or is no field or card image, no field named, a UID not hex.</summary>
        public const int BadInput = 3;

        /// <summary>The function's result code: NotDone, NoSuchCard or BadInput.</summary>
        public readonly int Result;

        /// <summary>A failure with this result code and line.</summary>
        public FieldException(int result, string message) : base(message) { Result = result; }
    }

    /// <summary>The virtual reader's field file, shared by every process whose virtual reader
    /// uses it: each sees a change at its next exchange.</summary>
    public sealed class VirtualReader
    {
        const int Done = 0;
        // Room for the report of any field: a field file holds at most 1 MiB.
        const int ReportSize = 4 << 20;
        // Room for the status line: its paths and its problem.
        const int StatusSize = 8192;

        /// <summary>The field file; null for the one VEXA_SIM_FIELD names.</summary>
        public string Field { get; private set; }

        /// <summary>The field file `field`, or (null) the one VEXA_SIM_FIELD names.</summary>
        public VirtualReader(string field = null) { Field = field; }

        /// <summary>Puts the cards of a card image or field file into the field; a card whose UID
        /// is in the field already replaces it. Returns the cards put.</summary>
        public IList<FieldCard> Put(string source)
        {
            if (source == null) throw new ArgumentNullException("source");
            return Call((text, size, length) => Windows
                ? Win.vexaSimPut(Utf8(Field), Utf8(source), text, size, out length)
                : Posix.vexaSimPut(Utf8(Field), Utf8(source), text, size, out length));
        }

        /// <summary>Takes the card with this UID (hex) out of the field. Returns it;
        /// FieldException with NoSuchCard when no card has the UID.</summary>
        public IList<FieldCard> Take(string uid)
        {
            if (uid == null) throw new ArgumentNullException("uid");
            return TakeCards(Utf8(uid));
        }

        /// <summary>Takes every card out of the field. Returns those taken.</summary>
        public IList<FieldCard> TakeAll() { return TakeCards(null); }

        /// <summary>Every card in the field, in its order.</summary>
        public IList<FieldCard> Cards()
        {
            return Call((text, size, length) => Windows
                ? Win.vexaSimList(Utf8(Field), text, size, out length)
                : Posix.vexaSimList(Utf8(Field), text, size, out length));
        }

        IList<FieldCard> TakeCards(byte[] uid)
        {
            return Call((text, size, length) => Windows
                ? Win.vexaSimTake(Utf8(Field), uid, text, size, out length)
                : Posix.vexaSimTake(Utf8(Field), uid, text, size, out length));
        }

        /// <summary>When this process's transport is the virtual reader and it cannot use its
        /// field (the field file does not exist yet, or does not read), the one line that says
        /// so; else null. The virtual reader answers no exchange then.</summary>
        public static string FieldProblem()
        {
            const string failed = "state=failed ", problem = " problem=";
            var text = new byte[StatusSize];
            int length;
            try { length = Windows ? Win.vexaSimStatus(text, text.Length) : Posix.vexaSimStatus(text, text.Length); }
            catch (DllNotFoundException) { return null; }  // no transport at all
            catch (EntryPointNotFoundException) { return null; }  // a transport, not the virtual reader
            int end = Array.IndexOf(text, (byte)0);
            string line = Encoding.UTF8.GetString(text, 0, end < 0 ? Math.Min(Math.Max(length, 0), text.Length) : end);
            int at = line.IndexOf(problem, StringComparison.Ordinal);
            if (!line.StartsWith(failed, StringComparison.Ordinal) || at < 0) return null;
            return "the virtual reader cannot use its field: " + line.Substring(at + problem.Length) +
                   " (a first Put makes a missing field file)";
        }

        delegate int FieldCall(byte[] text, int size, int length);

        static IList<FieldCard> Call(FieldCall call)
        {
            var text = new byte[ReportSize];
            int result = call(text, text.Length, 0);
            int end = Array.IndexOf(text, (byte)0);
            string line = Encoding.UTF8.GetString(text, 0, end < 0 ? text.Length : end);
            if (result != Done) throw new FieldException(result, line);
            return ParseCards(line);
        }

        static bool Windows { get { return Environment.OSVersion.Platform == PlatformID.Win32NT; } }

        static byte[] Utf8(string text)
        {
            return text == null ? null : Encoding.UTF8.GetBytes(text + "\0");
        }

        // The report: a JSON array of flat objects whose values are strings.
        static IList<FieldCard> ParseCards(string json)
        {
            var cards = new List<FieldCard>();
            int at = 0;
            Expect(json, ref at, '[');
            if (Peek(json, ref at) == ']') return cards;
            while (true)
            {
                Expect(json, ref at, '{');
                var card = new FieldCard { Uid = "", Type = "", Name = "" };
                while (true)
                {
                    string key = ReadString(json, ref at);
                    Expect(json, ref at, ':');
                    string value = ReadString(json, ref at);
                    if (key == "uid") card.Uid = value;
                    else if (key == "type") card.Type = value;
                    else if (key == "name") card.Name = value;
                    if (Peek(json, ref at) == '}') { at++; break; }
                    Expect(json, ref at, ',');
                }
                cards.Add(card);
                if (Peek(json, ref at) == ']') return cards;
                Expect(json, ref at, ',');
            }
        }

        static char Peek(string json, ref int at)
        {
            while (at < json.Length && char.IsWhiteSpace(json[at])) at++;
            if (at >= json.Length) throw new FormatException("the field report ends early");
            return json[at];
        }

        static void Expect(string json, ref int at, char c)
        {
            if (Peek(json, ref at) != c) throw new FormatException("the field report: expected '" + c + "' at " + at);
            at++;
        }

        static string ReadString(string json, ref int at)
        {
            Expect(json, ref at, '"');
            var s = new StringBuilder();
            while (at < json.Length && json[at] != '"')
            {
                char c = json[at++];
                if (c != '\\') { s.Append(c); continue; }
                if (at >= json.Length) break;
                char e = json[at++];
                switch (e)
                {
                    case 'n': s.Append('\n'); break;
                    case 't': s.Append('\t'); break;
                    case 'r': s.Append('\r'); break;
                    case 'b': s.Append('\b'); break;
                    case 'f': s.Append('\f'); break;
                    case 'u':
                        s.Append((char)Convert.ToInt32(json.Substring(at, 4), 16));
                        at += 4;
                        break;
                    default: s.Append(e); break;
                }
            }
            Expect(json, ref at, '"');
            return s.ToString();
        }

        static class Win
        {
            [DllImport("Tevra", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int vexaSimPut(byte[] field, byte[] source, byte[] text, int size, out int length);
            [DllImport("Tevra", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int vexaSimTake(byte[] field, byte[] uid, byte[] text, int size, out int length);
            [DllImport("Tevra", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int vexaSimList(byte[] field, byte[] text, int size, out int length);
            [DllImport("Tevra", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
            internal static extern int vexaSimStatus(byte[] text, int size);
        }

        // libtevra.so
        static class Posix
        {
            [DllImport("tevra", ExactSpelling = true)]
            internal static extern int vexaSimPut(byte[] field, byte[] source, byte[] text, int size, out int length);
            [DllImport("tevra", ExactSpelling = true)]
            internal static extern int vexaSimTake(byte[] field, byte[] uid, byte[] text, int size, out int length);
            [DllImport("tevra", ExactSpelling = true)]
            internal static extern int vexaSimList(byte[] field, byte[] text, int size, out int length);
            [DllImport("tevra", ExactSpelling = true)]
            internal static extern int vexaSimStatus(byte[] text, int size);
        }
    }
}
