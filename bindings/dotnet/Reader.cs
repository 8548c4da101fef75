// Vexa.Reader: the reader behind the vexa library, its families of card
// operations (Families.cs), any library function by name, and the exception
// that fits each failed call.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.ExceptionServices;

namespace Vexa
{
    /// <summary>The reader, driven through the vexa library. Buffers the library overwrites
    /// (keys, data) are copies: the caller's arrays are never changed. Calls are serialised
    /// by the library itself.</summary>
    public sealed partial class Reader : IDisposable
    {
        // Bytes whose meaning is the reader's (the same on the virtual reader).
        /// <summary>Key mode: authenticate with key A.</summary>
        public const byte KeyA = 0x00;
        /// <summary>Key mode: authenticate with key B.</summary>
        public const byte KeyB = 0x01;
        /// <summary>Halted cards answer too.</summary>
        public const byte ModeWakeUp = 0x00;
        /// <summary>Idle cards only.</summary>
        public const byte ModeIdle = 0x01;
        /// <summary>Leave the card selected after reading its serial number.</summary>
        public const byte LeaveSelected = 0x00;
        /// <summary>Halt the card after reading its serial number.</summary>
        public const byte HaltAfter = 0x01;
        /// <summary>ISO/IEC 15693 flags without the UID: high data rate.</summary>
        public const byte FlagsNonAddressed = 0x02;
        /// <summary>ISO/IEC 15693 flags of the addressed form: high data rate, the UID sent.</summary>
        public const byte FlagsAddressed = (byte)Native.Iso15693FlagsAddressed;
        /// <summary>The transport key of new MIFARE Classic cards.</summary>
        public static readonly byte[] DefaultKey = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

        const int StatusFailed = 1;
        const int ByteMask = 0xFF;

        bool? virtualReader;
        bool disposed;

        /// <summary>The reader itself: version, serial number, address, speed, LED, buzzer.</summary>
        public readonly DeviceFamily Device;
        /// <summary>ISO/IEC 14443 Type A: request, anticollision, select, halt, transparent commands.</summary>
        public readonly TypeAFamily TypeA;
        /// <summary>MIFARE Classic blocks and value blocks.</summary>
        public readonly ClassicFamily Classic;
        /// <summary>MIFARE Ultralight pages.</summary>
        public readonly UltralightFamily Ultralight;
        /// <summary>ISO/IEC 14443 Type B.</summary>
        public readonly TypeBFamily TypeB;
        /// <summary>ISO/IEC 15693 vicinity cards.</summary>
        public readonly Iso15693Family Iso15693;

        /// <summary>The reader behind the vexa library the process loads (vexa.dll beside the
        /// program, or the package's for the process's platform). Throws LibraryLoadException
        /// when the library cannot be loaded.</summary>
        public Reader() : this(null) { }

        /// <summary>As Reader(), with Tevra.dll taken from `transportDirectory` (Windows; by
        /// default the program's directory, as Windows finds it). The first transport loaded
        /// stays for the process.</summary>
        public Reader(string transportDirectory)
        {
            Loading.Load(transportDirectory);
            Device = new DeviceFamily(this);
            TypeA = new TypeAFamily(this);
            Classic = new ClassicFamily(this);
            Ultralight = new UltralightFamily(this);
            TypeB = new TypeBFamily(this);
            Iso15693 = new Iso15693Family(this);
        }

        /// <summary>Ends this Reader's use: later calls through it throw ObjectDisposedException.
        /// The library and the transport stay loaded for the process, and other Readers work on.</summary>
        public void Dispose() { disposed = true; }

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

        // ---- any function by name ----

        /// <summary>Calls one library function by name. Byte and int parameters are given by
        /// name (any integer type); input buffers as byte[]; output buffers are left out. Every
        /// buffer is a fresh copy, so no caller's array is overwritten. Returns every buffer's
        /// bytes after the call; throws a VexaException for a result other than 0.</summary>
        public IDictionary<string, byte[]> Call(string function, IDictionary<string, object> args)
        {
            IDictionary<string, byte[]> buffers;
            int result = CallRaw(function, args, out buffers);
            if (result != Native.ResultOk)
                throw Error(function, result, Scalars(FactsOf(function), function, args), buffers);
            return buffers;
        }

        /// <summary>As Call, but returns the result with the buffers and throws nothing for it.
        /// Arguments that do not fit their parameter throw an ArgumentException naming it, before
        /// anything is sent: a byte outside 0 to 255, an int outside the C int's range, input
        /// bytes other than the number the function sends, a name the function has not.</summary>
        public int CallRaw(string function, IDictionary<string, object> args, out IDictionary<string, byte[]> buffers)
        {
            FunctionFacts facts = FactsOf(function);
            args = args ?? new Dictionary<string, object>();
            foreach (string name in args.Keys)
                if (Array.Find(facts.Params, p => p.Name == name) == null)
                    throw new ArgumentException(string.Format("{0} has no parameter {1}", function, name), name);
            var ints = Scalars(facts, function, args);
            bool refused = facts.RefusalOf(ints) != null;  // the library touches no buffer then
            var values = new object[facts.Params.Length];
            buffers = new Dictionary<string, byte[]>();
            for (int i = 0; i < facts.Params.Length; i++)
            {
                ParamFacts p = facts.Params[i];
                if (!p.IsBuffer)
                {
                    values[i] = p.Kind == "byte" ? (object)(byte)ints[p.Name] : ints[p.Name];
                    continue;
                }
                int size = refused ? 0 : p.Needed(ints);
                object value;
                args.TryGetValue(p.Name, out value);
                if (value != null && !(value is byte[]))
                    throw new ArgumentException(string.Format("{0}: {1} takes a byte[], not {2}", function, p.Name,
                                                              value.GetType().Name), p.Name);
                var given = (byte[])value;
                if (!p.IsInput)
                {
                    if (given != null)
                        throw new ArgumentException(string.Format("{0}: {1} is written by the call, not given", function, p.Name), p.Name);
                }
                else if (given == null)
                {
                    int? sent = p.Sent(ints);
                    if (sent.HasValue && sent.Value > 0 && !p.MayBeNull(ints))
                        throw new ArgumentNullException(p.Name, string.Format("{0}: {1} is missing", function, p.Name));
                }
                else
                {
                    int? expected = p.Sent(ints);
                    if (refused) given = new byte[0];
                    else if (expected.HasValue && given.Length != expected.Value)
                        throw new ArgumentOutOfRangeException(p.Name, given.Length, string.Format(
                            "{0}: {1} takes {2} bytes, got {3}", function, p.Name, expected.Value, given.Length));
                    else if (given.Length > size)
                        throw new ArgumentOutOfRangeException(p.Name, given.Length, string.Format(
                            "{0}: {1} takes at most {2} bytes, got {3}", function, p.Name, size, given.Length));
                }
                var buffer = new byte[Math.Max(size, 1)];
                if (given != null) Array.Copy(given, buffer, given.Length);
                buffers[p.Name] = buffer;
                values[i] = buffer;
            }
            MethodInfo method = typeof(Native).GetMethod(function, BindingFlags.Public | BindingFlags.Static);
            Live();
            try { return (int)method.Invoke(null, values); }
            catch (TargetInvocationException e)
            {
                ExceptionDispatchInfo.Capture(e.InnerException).Throw();
                throw;
            }
        }

        static FunctionFacts FactsOf(string function)
        {
            FunctionFacts facts;
            if (function == null) throw new ArgumentNullException("function");
            if (!Native.Functions.TryGetValue(function, out facts))
                throw new ArgumentException(string.Format("the library has no function {0}", function), "function");
            return facts;
        }

        // Every byte and int argument of a call given by name, checked against its C type's range.
        static Dictionary<string, int> Scalars(FunctionFacts facts, string function, IDictionary<string, object> args)
        {
            var ints = new Dictionary<string, int>();
            foreach (ParamFacts p in facts.Params)
            {
                if (p.IsBuffer) continue;
                object value;
                if (args == null || !args.TryGetValue(p.Name, out value) || value == null)
                    throw new ArgumentNullException(p.Name, string.Format("{0}: {1} is missing", function, p.Name));
                long number;
                try { number = Convert.ToInt64(value); }
                catch (Exception e)
                {
                    if (!(e is InvalidCastException || e is FormatException || e is OverflowException)) throw;
                    throw new ArgumentException(string.Format("{0}: {1} takes an integer, not {2}", function, p.Name,
                                                              value.GetType().Name), p.Name);
                }
                long lowest = p.Kind == "byte" ? byte.MinValue : int.MinValue;
                long highest = p.Kind == "byte" ? byte.MaxValue : int.MaxValue;
                if (number < lowest || number > highest)
                    throw new ArgumentOutOfRangeException(p.Name, value, string.Format(
                        "{0}: {1} is {2}, outside {3} range {4} to {5}", function, p.Name, number, p.Kind, lowest, highest));
                ints[p.Name] = (int)number;
            }
            return ints;
        }

        // ---- the families' calls and their failures ----

        void Live()
        {
            if (disposed) throw new ObjectDisposedException("Vexa.Reader");
        }

        // Makes one call of the library and throws the exception that fits a result
        // other than 0; `args` are the byte and int arguments as name, value pairs.
        internal int Invoke(string function, Func<int> call, byte[] detailBuffer, params object[] args)
        {
            Live();
            int result = call();
            if (result != Native.ResultOk)
            {
                var ints = new Dictionary<string, int>();
                for (int i = 0; i < args.Length; i += 2) ints[(string)args[i]] = Convert.ToInt32(args[i + 1]);
                var buffers = new Dictionary<string, byte[]>();
                string detail = Native.Functions[function].Detail;
                if (detail != null && detailBuffer != null) buffers[detail] = detailBuffer;
                throw Error(function, result, ints, buffers);
            }
            return result;
        }

        /// <summary>The exception that fits a result other than 0.</summary>
        internal VexaException Error(string function, int result, IDictionary<string, int> ints,
                                     IDictionary<string, byte[]> buffers)
        {
            FunctionFacts facts = Native.Functions[function];
            foreach (Refusal r in facts.Refusals)
            {
                if (r.Refused(ints, result))
                    return new ArgumentRefusedException(function, result, string.Format(
                        "{0} ({1} {2}, accepted {3} to {4})", Native.ResultMeanings[result], r.Param,
                        ints[r.Param], Math.Max(r.Lowest, 0), r.Highest));
            }
            if (facts.ForeignResult.HasValue && result == facts.ForeignResult.Value)
            {
                string fieldProblem = VirtualReader.FieldProblem();
                return NoReplyException.For(function, result, Native.ResultMeanings[result] +
                                            (fieldProblem != null ? ": " + fieldProblem : ""));
            }
            Special special = facts.SpecialOf(result, "statuses");
            if (special != null)
                return new ReaderStatusException(function, result, null, special.Meaning);
            int? detail = null;
            byte[] detailBuffer;
            if (result == StatusFailed && facts.Detail != null && buffers.TryGetValue(facts.Detail, out detailBuffer))
                detail = detailBuffer[0];
            return new ReaderStatusException(function, result, detail, Meaning(result, detail));
        }

        internal string Meaning(int status, int? detail)
        {
            // A virtual reader without its field answers no exchange, which
            // some functions report as a status of 1.
            string fieldProblem = VirtualReader.FieldProblem();
            if (fieldProblem != null) return fieldProblem;
            if (!IsVirtualReader) return null;
            string text;
            Native.VirtualReaderStatusMeanings.TryGetValue(status & ByteMask, out text);
            string detailText;
            if (detail.HasValue && Native.VirtualReaderDetailMeanings.TryGetValue(detail.Value, out detailText))
                text += ": " + detailText;
            return text;
        }
    }
}
