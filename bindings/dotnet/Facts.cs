// The shape of the facts Native.g.cs carries for each function.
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
            if (WhenParam != null && (args[WhenParam] == WhenValue) != WhenEquals) return false;
            return args[Param] < Lowest || args[Param] > Highest;
        }
    }

    /// <summary>What a function returns for a foreign reply, and where its detail byte goes.</summary>
    public sealed class FunctionFacts
    {
        /// <summary>The result of a reply from another address; null: that reply's status.</summary>
        public readonly int? ForeignResult;
        /// <summary>The buffer whose first byte receives the detail byte on status 1, or null.</summary>
        public readonly string Detail;
        /// <summary>The argument checks the function makes.</summary>
        public readonly Refusal[] Refusals;

        /// <summary>One function's facts, as Native.Functions lists them.</summary>
        public FunctionFacts(int? foreignResult, string detail, Refusal[] refusals)
        {
            ForeignResult = foreignResult; Detail = detail; Refusals = refusals;
        }
    }
}
