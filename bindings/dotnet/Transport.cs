// Whether the reader's transport library can be found where vexa's library
// looks for it: asked after a failed exchange, so that a missing transport
// is reported as such rather than as a card that did not answer.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Vexa
{
    /// <summary>The reader's transport library, as vexa's library looks it up by its bare name.</summary>
    public static class Transport
    {
        /// <summary>Its file name on Windows.</summary>
        public const string WindowsFile = "Tevra.dll";
        /// <summary>Its file name on Linux.</summary>
        public const string LinuxFile = "libtevra.so";
        /// <summary>The vexa tool's command that shows where the library looks and what it finds.</summary>
        public const string Doctor = "vexa doctor";

        const int RtldLazy = 0x1;
        const int RtldNoload = 0x4;
        const int PathBufferSize = 1024;
        const string LinuxLibraryStem = "libvexa.so";
        const string ProcessMaps = "/proc/self/maps";

        [DllImport("kernel32", CharSet = CharSet.Unicode)]
        static extern IntPtr GetModuleHandleW(string name);
        [DllImport("kernel32", CharSet = CharSet.Unicode)]
        static extern uint SearchPathW(string path, string file, string extension, int size,
                                       StringBuilder found, IntPtr filePart);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string file, int mode);
        [DllImport("libdl.so.2")]
        static extern int dlclose(IntPtr handle);

        static bool IsWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        /// <summary>The transport's file name on this system.</summary>
        public static string FileName
        {
            get { return IsWindows ? WindowsFile : LinuxFile; }
        }

        /// <summary>True when a transport of that name is loaded or can be found.</summary>
        public static bool CanBeFound()
        {
            try
            {
                return IsWindows ? FoundOnWindows() : FoundOnLinux();
            }
            catch (Exception e)
            {
                // The question itself failed (no loader functions): do not claim it is missing.
                if (e is DllNotFoundException || e is EntryPointNotFoundException) return true;
                throw;
            }
        }

        /// <summary>One line saying the transport was not found and what to do.</summary>
        public static string MissingText()
        {
            return string.Format("the transport library {0} was not found where vexa looks for it " +
                                 "({1}); run `{2}` to see where that is", FileName,
                                 IsWindows ? "the program's directory, the system directories, PATH"
                                           : "LD_LIBRARY_PATH, the directory of libvexa.so, the system's library directories",
                                 Doctor);
        }

        static bool FoundOnWindows()
        {
            if (GetModuleHandleW(WindowsFile) != IntPtr.Zero) return true;
            var found = new StringBuilder(PathBufferSize);
            return SearchPathW(null, WindowsFile, null, found.Capacity, found, IntPtr.Zero) != 0;
        }

        static bool FoundOnLinux()
        {
            IntPtr loaded = dlopen(LinuxFile, RtldLazy | RtldNoload);
            if (loaded != IntPtr.Zero)
            {
                dlclose(loaded);
                return true;
            }
            // libvexa.so looks in its own directory (its RUNPATH) as well.
            foreach (string line in File.ReadAllLines(ProcessMaps))
            {
                int at = line.IndexOf('/');
                if (at < 0) continue;
                string path = line.Substring(at);
                if (Path.GetFileName(path).StartsWith(LinuxLibraryStem) &&
                    File.Exists(Path.Combine(Path.GetDirectoryName(path), LinuxFile)))
                    return true;
            }
            IntPtr found = dlopen(LinuxFile, RtldLazy);
            if (found == IntPtr.Zero) return false;
            dlclose(found);
            return true;
        }
    }
}
