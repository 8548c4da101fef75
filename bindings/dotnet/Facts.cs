// The shape of the facts NativeFacts.g.cs carries for each function and parameter.
using System;
using System.Collections.Generic;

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
        /// <summary>The parameter's name.</summary>
        public readonly string Name;
        /// <summary>byte, int, in, out or inout.</summary>
        public readonly string Kind;
        /// <summary>How a buffer's size is given: fixed (SizeN bytes), at_most (at most SizeN),
        /// times (SizeN times SizeParam), param (SizeParam) or max (the larger of SizeParam
        /// and SizeN); "" for byte and int.</summary>
        public readonly string SizeKind;
        /// <summary>The number in the buffer's size.</summary>
        public readonly int SizeN;
        /// <summary>The parameter the buffer's size depends on, or null.</summary>
        public readonly string SizeParam;
        /// <summary>An input the library reads only when this parameter has ReadWhenValue; null: always read.</summary>
        public readonly string ReadWhenParam;
        /// <summary>The value of ReadWhenParam for which the input is read.</summary>
        public readonly int ReadWhenValue;

        /// <summary>One parameter, as Native.Functions lists it.</summary>
        public ParamFacts(string name, string kind, string sizeKind, int sizeN, string sizeParam,
                          string readWhenParam, int readWhenValue)
        {
            Name = name; Kind = kind; SizeKind = sizeKind; SizeN = sizeN; SizeParam = sizeParam;
            ReadWhenParam = readWhenParam; ReadWhenValue = readWhenValue;
        }

        /// <summary>Whether the parameter is a buffer (in, out or inout).</summary>
        public bool IsBuffer { get { return Kind == "in" || Kind == "out" || Kind == "inout"; } }

        /// <summary>Whether the caller gives the buffer's bytes (in, inout).</summary>
        public bool IsInput { get { return Kind == "in" || Kind == "inout"; } }

        /// <summary>The bytes the buffer must hold for these byte and int arguments
        /// (for "&lt;=N" the N the library may write).</summary>
        public int Needed(IDictionary<string, int> args)
        {
            if (SizeParam == null) return SizeN;
            int value = Math.Max(args[SizeParam], 0);
            return SizeKind == "max" ? Math.Max(value, SizeN) : SizeN * value;
        }

        /// <summary>The bytes of an input that the library sends, which the caller's bytes
        /// must come to; null where the rule gives only a most.</summary>
        public int? Sent(IDictionary<string, int> args)
        {
            if (SizeKind == "at_most") return null;
            if (SizeKind == "max") return Math.Max(args[SizeParam], 0);
            return Needed(args);
        }

        /// <summary>Whether the library leaves this input unread for these arguments.</summary>
        public bool MayBeNull(IDictionary<string, int> args)
        {
            return ReadWhenParam != null && args[ReadWhenParam] != ReadWhenValue;
        }
    }

    /// <summary>A result whose meaning from one function is its own.</summary>
    public sealed class Special
    {
        /// <summary>The result.</summary>
        public readonly int Result;
        /// <summary>The code's name after VEXA_RESULT_.</summary>
        public readonly string Name;
        /// <summary>statuses: returned in place of every reader status but 0; reply: also
        /// returned for a reply that does not answer the request.</summary>
        public readonly string Role;
        /// <summary>What the result means from this function.</summary>
        public readonly string Meaning;

        /// <summary>One special result, as Native.Functions lists it.</summary>
        public Special(int result, string name, string role, string meaning)
        {
            Result = result; Name = name; Role = role; Meaning = meaning;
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
        /// <summary>The results whose meaning from this function is its own.</summary>
        public readonly Special[] Specials;

        /// <summary>One function's facts, as Native.Functions lists them.</summary>
        public FunctionFacts(string family, int? foreignResult, string detail, Refusal[] refusals, ParamFacts[] parameters,
                             params Special[] specials)
        {
            Family = family; ForeignResult = foreignResult; Detail = detail; Refusals = refusals; Params = parameters;
            Specials = specials;
        }

        /// <summary>The function's own meaning of `result` in this role, or null.</summary>
        public Special SpecialOf(int result, string role)
        {
            foreach (Special s in Specials)
                if (s.Result == result && s.Role == role) return s;
            return null;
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
