// The shape of the facts Native.g.cs carries for each function.
using System.Collections.Generic;

namespace Vexa
{
    /// <summary>An argument check the library makes before sending anything.</summary>
    public sealed class Refusal
    {
        public readonly string Param;
        public readonly int Lowest;
        public readonly int Highest;
        public readonly int Result;
        public readonly string WhenParam; // null: always
        public readonly bool WhenEquals;
        public readonly int WhenValue;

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
        public readonly Refusal[] Refusals;

        public FunctionFacts(int? foreignResult, string detail, Refusal[] refusals)
        {
            ForeignResult = foreignResult; Detail = detail; Refusals = refusals;
        }
    }
}
