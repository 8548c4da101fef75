// The shape of the facts NativeFacts.g.cs carries for each function and parameter.
using System;
using System.Collections.Generic;
using System.Text.RegularExpressions;

namespace Vexa
{
    /// <summary>An argument check the library makes before sending anything.</summary>
    public sealed class Refusal
    {
        /// <summary>The parameter checked.</summary>
        public readonly string Param;
        /// <summary>The lowest value sent.</summary>
        public readonly int Lowest;
        /// <summary>The highest value sent.</summary>
        public readonly int Highest;
        /// <summary>The result for a value outside Lowest to Highest.</summary>
        public readonly int Result;
        /// <summary>The parameter the check depends on; null: always made.</summary>
        public readonly string WhenParam;
        /// <summary>Whether the check holds when WhenParam equals WhenValue (else when it differs).</summary>
        public readonly bool WhenEquals;
        /// <summary>The value WhenParam is compared with.</summary>
        public readonly int WhenValue;

        /// <summary>One check, as Native.Functions lists it.</summary>
        public Refusal(string param, int lowest, int highest, int result, string whenParam,
                       bool whenEquals, int whenValue)
        {
            Param = param; Lowest = lowest; Highest = highest; Result = result;
            WhenParam = whenParam; WhenEquals = whenEquals; WhenValue = whenValue;
        }

        /// <summary>Whether the library refused these arguments with this result.</summary>
        public bool Refused(IDictionary<string, int> args, int result)
        {
            if (result != Result || !args.ContainsKey(Param)) return false;
            if (WhenParam != null && (!args.ContainsKey(WhenParam) || (args[WhenParam] == WhenValue) != WhenEquals))
                return false;
            return args[Param] < Lowest || args[Param] > Highest;
        }
    }

    /// <summary>One parameter of a function: its name, its kind and, for a buffer, the bytes it takes.</summary>
    public sealed class ParamFacts
    {
        static readonly Regex SizeRule = new Regex(@"^(?:(\d+)|<=(\d+)|(\d+)\*(\w+)|(\w+)|max\((\w+),(\d+)\))$");

        /// <summary>The parameter's name.</summary>
        public readonly string Name;
        /// <summary>byte, int, in, out or inout.</summary>
        public readonly string Kind;
        /// <summary>A buffer's size rule: N, &lt;=N, K*name, name or max(name,N); "" for byte and int.</summary>
        public readonly string Size;
        /// <summary>An input the library reads only when this parameter has ReadWhenValue; null: always read.</summary>
        public readonly string ReadWhenParam;
        /// <summary>The value of ReadWhenParam for which the input is read.</summary>
        public readonly int ReadWhenValue;

        /// <summary>One parameter, as Native.Functions lists it.</summary>
        public ParamFacts(string name, string kind, string size, string readWhenParam, int readWhenValue)
        {
            Name = name; Kind = kind; Size = size; ReadWhenParam = readWhenParam; ReadWhenValue = readWhenValue;
        }

        /// <summary>Whether the parameter is a buffer (in, out or inout).</summary>
        public bool IsBuffer { get { return Kind == "in" || Kind == "out" || Kind == "inout"; } }

        /// <summary>Whether the caller gives the buffer's bytes (in, inout).</summary>
        public bool IsInput { get { return Kind == "in" || Kind == "inout"; } }

        /// <summary>The bytes the buffer must hold for these byte and int arguments
        /// (for "&lt;=N" the N the library may write).</summary>
        public int Needed(IDictionary<string, int> args)
        {
            Match m = SizeRule.Match(Size);
            if (m.Groups[1].Success) return int.Parse(m.Groups[1].Value);
            if (m.Groups[2].Success) return int.Parse(m.Groups[2].Value);
            if (m.Groups[3].Success) return int.Parse(m.Groups[3].Value) * Math.Max(args[m.Groups[4].Value], 0);
            if (m.Groups[5].Success) return Math.Max(args[m.Groups[5].Value], 0);
            return Math.Max(args[m.Groups[6].Value], int.Parse(m.Groups[7].Value));
        }

        /// <summary>The bytes of an input that the library sends, which the caller's bytes
        /// must come to; null where the rule gives only a most.</summary>
        public int? Sent(IDictionary<string, int> args)
        {
            Match m = SizeRule.Match(Size);
            if (m.Groups[2].Success) return null;
            if (m.Groups[6].Success) return Math.Max(args[m.Groups[6].Value], 0);
            return Needed(args);
        }

        /// <summary>Whether the library leaves this input unread for these arguments.</summary>
        public bool MayBeNull(IDictionary<string, int> args)
        {
            return ReadWhenParam != null && args[ReadWhenParam] != ReadWhenValue;
        }
    }

    /// <summary>A function's family, its parameters, what it returns for a foreign reply,
    /// and where its detail byte goes.</summary>
    public sealed class FunctionFacts
    {
        /// <summary>link, reader, typea, classic, ultralight, typeb or iso15693.</summary>
        public readonly string Family;
        /// <summary>The result of a reply from another address; null: that reply's status.</summary>
        public readonly int? ForeignResult;
        /// <summary>The buffer whose first byte receives the detail byte on status 1, or null.</summary>
        public readonly string Detail;
        /// <summary>The argument checks the function makes.</summary>
        public readonly Refusal[] Refusals;
        /// <summary>The parameters, in declaration order.</summary>
        public readonly ParamFacts[] Params;

        /// <summary>One function's facts, as Native.Functions lists them.</summary>
        public FunctionFacts(string family, int? foreignResult, string detail, Refusal[] refusals, ParamFacts[] parameters)
        {
            Family = family; ForeignResult = foreignResult; Detail = detail; Refusals = refusals; Params = parameters;
        }

        /// <summary>The library's own refusal of these arguments, or null: it then returns the
        /// refusal's result, sends nothing and touches no buffer.</summary>
        public Refusal RefusalOf(IDictionary<string, int> args)
        {
            foreach (Refusal r in Refusals)
                if (r.Refused(args, r.Result)) return r;
            return null;
        }
    }
}
