// The exceptions Vexa.Reader throws: one per kind of failed call.
using System;

namespace Vexa
{
    /// <summary>A library call that did not succeed.</summary>
    public class VexaException : Exception
    {
        /// <summary>The library function.</summary>
        public readonly string Function;
        /// <summary>What it returned.</summary>
        public readonly int Result;
        /// <summary>The reader's detail byte for status 1, where the function passes one on.</summary>
        public readonly int? Detail;
        /// <summary>What the result means, where that is known; null otherwise.</summary>
        public readonly string Meaning;

        /// <summary>A failed call of `function` that returned `result`.</summary>
        public VexaException(string function, int result, int? detail, string meaning)
            : base(Describe(function, result, detail, meaning))
        {
            Function = function; Result = result; Detail = detail; Meaning = meaning;
        }

        static string Describe(string function, int result, int? detail, string meaning)
        {
            string text = function + " returned " + result;
            if (detail.HasValue) text += string.Format(" (detail 0x{0:X2})", detail.Value);
            return meaning != null ? text + ": " + meaning : text;
        }
    }

    /// <summary>No usable reply: the exchange failed, or the reply came from another address
    /// or does not answer the request.</summary>
    public class NoReplyException : VexaException
    {
        /// <summary>A call that got no usable reply.</summary>
        public NoReplyException(string function, int result, string meaning)
            : base(function, result, null, meaning) { }

        /// <summary>The exception for a call that got no usable reply: a
        /// TransportMissingException when the reader's transport library cannot be found.</summary>
        public static NoReplyException For(string function, int result, string meaning)
        {
            if (!Transport.CanBeFound())
                return new TransportMissingException(function, result, meaning);
            return new NoReplyException(function, result, meaning);
        }
    }

    /// <summary>No reply because the reader's transport library (Tevra.dll, libtevra.so)
    /// cannot be found: nothing reached the reader. The message names the file and `vexa doctor`.</summary>
    public class TransportMissingException : NoReplyException
    {
        /// <summary>A call that failed for want of the transport.</summary>
        public TransportMissingException(string function, int result, string meaning)
            : base(function, result, Transport.MissingText() + " (" + meaning + ")") { }
    }

    /// <summary>The library refused an argument out of its range; nothing was sent.</summary>
    public class ArgumentRefusedException : VexaException
    {
        /// <summary>A call the library refused.</summary>
        public ArgumentRefusedException(string function, int result, string meaning)
            : base(function, result, null, meaning) { }
    }

    /// <summary>The reader answered with a status other than success.</summary>
    public class ReaderStatusException : VexaException
    {
        /// <summary>A call the reader answered with `status`.</summary>
        public ReaderStatusException(string function, int status, int? detail, string meaning)
            : base(function, status, detail, meaning) { }

        /// <summary>The reader's status byte (the same as Result).</summary>
        public int Status { get { return Result; } }
    }
}
