// Loading the native library when a Reader is made, so that a missing or
// wrong-bitness library fails there with LibraryLoadException (naming what
// the process needs) rather than at the first call to a card; and, on
// Windows, taking Tevra.dll from a directory of the caller's choice.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Vexa
{
    /// <summary>The native library (or the transport the caller named) cannot be loaded into
    /// this process; nothing was sent.</summary>
    public class LibraryLoadException : Exception
    {
        /// <summary>A load that failed, and why.</summary>
        public LibraryLoadException(string message, Exception inner) : base(message, inner) { }
    }

    static class Loading
    {
        const string TransportFile = "Tevra.dll";
        const int ErrorBadExeFormat = 193;  // Windows: a module of the other bitness
        const int ProbeArgument = 0;
        static readonly object Gate = new object();
        static IntPtr transport;  // Tevra.dll taken from the caller's directory; kept for the process

        static bool IsWindows { get { return Environment.OSVersion.Platform == PlatformID.Win32NT; } }
        static int ProcessBits { get { return IntPtr.Size * 8; } }

        static string LibraryFile { get { return IsWindows ? "vexa.dll" : "libvexa.so"; } }

        static string Needed()
        {
            return IsWindows
                ? string.Format("the {0}-bit vexa.dll (runtimes/win-{1}/native in the package) beside the program, " +
                                "and a {0}-bit Tevra.dll", ProcessBits, ProcessBits == 64 ? "x64" : "x86")
                : string.Format("a {0}-bit libvexa.so on the library path", ProcessBits);
        }

        // Loads the library (once per process, by the runtime) and, on Windows, the
        // transport from `transportDirectory` first: vexa.dll asks for Tevra.dll by its
        // bare name, and a module of that name already loaded is the one it gets.
        internal static void Load(string transportDirectory)
        {
            if (transportDirectory != null && IsWindows) LoadTransport(transportDirectory);
            try { Native.GetRecData(ProbeArgument); }  // does nothing: it only makes the runtime load the library
            catch (DllNotFoundException e)
            {
                throw new LibraryLoadException(string.Format("{0}: not found; this {1}-bit process needs {2}",
                                                             LibraryFile, ProcessBits, Needed()), e);
            }
            catch (BadImageFormatException e)
            {
                throw new LibraryLoadException(string.Format("{0} is not a {1}-bit library; this process needs {2}",
                                                             LibraryFile, ProcessBits, Needed()), e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw new LibraryLoadException(string.Format("{0} found is not the vexa library: it lacks GetRecData",
                                                             LibraryFile), e);
            }
        }

        static void LoadTransport(string directory)
        {
            string path = Path.Combine(Path.GetFullPath(directory), TransportFile);
            if (!File.Exists(path))
                throw new LibraryLoadException(path + ": no such transport", null);
            lock (Gate)
            {
                if (transport != IntPtr.Zero) return;
                transport = Kernel32.LoadLibraryW(path);
                if (transport != IntPtr.Zero) return;
                int error = Marshal.GetLastWin32Error();
                if (error == ErrorBadExeFormat)
                    throw new LibraryLoadException(string.Format("{0} is not a {1}-bit library; this process needs {2}",
                                                                 path, ProcessBits, Needed()), null);
                throw new LibraryLoadException(string.Format("{0}: cannot be loaded (Windows error {1})", path, error), null);
            }
        }

        static class Kernel32
        {
            [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true, ExactSpelling = true)]
            internal static extern IntPtr LoadLibraryW(string path);
        }
    }
}
