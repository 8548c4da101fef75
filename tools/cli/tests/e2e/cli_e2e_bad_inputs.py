"""Bad inputs: a table of numbers, fields, files and writes that must each
give one error line and the documented status, and leave every file as it
was."""
import os
import shutil
import tempfile

from cli_e2e_kit import FAILED, USAGE, case, verify


# ---- bad inputs: each gives one line on stderr and its exit status, with no
# crash or hang, and leaves every file as it was ----
NATIVE = "native"  # not under wine: Linux devices, file-size limits
TRAILER_BLOCK = 3  # sector 0's trailer
ACCESS_AT = 6


def snapshot(top):
    """Every file and directory under top, with each file's bytes."""
    found = {}
    for where, dirs, names in os.walk(top):
        for d in dirs:
            found[os.path.join(where, d)] = None
        for n in names:
            path = os.path.join(where, n)
            with open(path, "rb") as f:
                found[path] = f.read()
    return found


def with_trailer(image, access):
    """A 1K binary image with sector 0's access bytes replaced."""
    at = TRAILER_BLOCK * 16 + ACCESS_AT
    return image[:at] + bytes.fromhex(access) + image[at + 3:]


def file_size_limit(size):
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def bad_inputs(runner, report):
    wine = bool(runner.prefix)
    with tempfile.TemporaryDirectory() as work:
        w = lambda name: os.path.join(work, name)
        os.mkdir(w("dir"))
        status, out, err = runner.run(["-c", f"mf dump -o {w('old.json')}; mf dump -o {w('old.bin')}; "
                                             f"ul dump -o {w('ul.json')}; mf keys -o {w('old.keys')}"])
        if status:
            report("bad inputs: the files to keep", [f"exit status {status}: {err}"])
            return
        with open(w("old.bin"), "rb") as f:
            image = f.read()
        files = {
            "malformed.bin": with_trailer(image, "000000"),
            "frozen.bin": with_trailer(image, "F78F00"),  # trailer condition 100: access bits never written
            "big.bin": bytes(300 * 1024),
            "big.dic": b"FFFFFFFFFFFF\n" * (90 * 1024),
            "big.field.json": b" " * (1100 * 1024),
            "empty.bin": b"",
            "garbage.json": b'{"Created": "proxmark3", "blocks": ',
            "bad.dic": b"FFFFFFFFFFFF\nFFFFFFFFFFF\n",
            "comments.dic": b"# nothing but comments\n\n",
            "open-quote.vexa": b'reader version\nmf write 4 "00112233\n',
        }
        for name, data in files.items():
            with open(w(name), "wb") as f:
                f.write(data)
        mb = 1024 * 1024
        block = "00" * 16
        # args, status, the error line, when it runs (None: always), extra for subprocess.run
        rows = [
            # numbers
            (["mf", "read", "99999999999999999999"], USAGE, r"block '99999999999999999999' is not a number"),
            (["mf", "read", "-1"], USAGE, r"block -1 is out of range \(0 to 255\)"),
            (["mf", "read", "0x"], USAGE, r"block '0x' is not a number"),
            (["mf", "read", "4", "-n", "0"], USAGE, r"count 0 is out of range"),
            (["reader", "led", "--ms", "1e3"], USAGE, r"ms '1e3' is not a number"),
            (["mf", "value", "init", "4", "2147483648"], USAGE, r"value 2147483648 is out of range"),
            (["15693", "read", "250", "-n", "10"], USAGE, r"blocks 250 to 259 run past block 255"),
            (["scan", "--wait", "--timeout", "nan"], USAGE, r"timeout 'nan' is not a number of seconds"),
            (["scan", "--wait", "--timeout", "1e308"], USAGE, r"timeout '1e308' is not a number of seconds"),
            (["ul", "read", "0x10"], USAGE, r"page 16 is out of range"),
            # malformed fields
            (["mf", "read", "4", "-k", "GGGGGGGGGGGG"], USAGE, r"'G' at position 1 is not a hex digit"),
            (["15693", "--uid", "E004", "sysinfo"], USAGE, r"UID must be 8 bytes"),
            (["mf", "write", "4", "00"], USAGE, r"whole 16-byte blocks"),
            (["mf", "read", "4", "--card", "8k"], USAGE, r"8k not in"),
            (["-c", 'mf read "1'], USAGE, r'^vexa: -c: the quote \(\"\) opened on line 1 is not closed$'),
            # what would harm a card
            (["mf", "write", "3", "FFFFFFFFFFFF00000000FFFFFFFFFFFF", "--trailer"], USAGE,
             r"access bytes 000000 are malformed .*lock the sector for good; not written"),
            (["mf", "write", "3", "FFFFFFFFFFFFF78F0069FFFFFFFFFFFF", "--trailer"], USAGE,
             r"let no key write the access bits again \(trailer condition 100\).*add --yes"),
            (["mf", "restore", w("malformed.bin"), "--trailers"], USAGE, r"malformed\.bin: sector 0: .*malformed"),
            (["mf", "restore", w("frozen.bin"), "--trailers"], USAGE, r"frozen\.bin: sector 0: .*add --yes"),
            (["15693", "raw", "0222050000"], USAGE, r"Lock Block request \(0x22\) cannot be undone: add --yes"),
            (["15693", "raw", "02B904"], USAGE, r"Destroy request \(0xB9\) cannot be undone"),
            (["ul", "write", "2", "00000000"], USAGE, r"holds the lock bits.*add --yes"),
            # files to restore
            (["mf", "restore", w("dir")], USAGE, r"dir: is a directory$"),
            (["ul", "restore", w("dir")], USAGE, r"dir: is a directory$"),
            (["15693", "restore", w("dir")], USAGE, r"dir: is a directory$"),
            (["mf", "restore", w("missing.bin")], USAGE, r"missing\.bin: no such file$"),
            (["mf", "restore", w("big.bin")], USAGE, r"big\.bin: larger than 262144 bytes"),
            (["mf", "restore", w("empty.bin")], USAGE, r"empty\.bin: "),
            (["mf", "restore", w("garbage.json")], USAGE, r"garbage\.json: "),
            (["mf", "restore", w("ul.json")], USAGE, r"Ultralight/NTAG image, not a MIFARE Classic"),
            (["ul", "restore", w("old.json")], USAGE, r"MIFARE Classic image, not a MIFARE Ultralight"),
            (["15693", "restore", w("old.bin")], USAGE, r"old\.bin holds 256 blocks of 4 bytes; the tag has 28"),
            (["mf", "restore", "/dev/zero"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            # key files
            (["mf", "dump", "--keys", w("dir")], USAGE, r"dir: is a directory$"),
            (["mf", "keys", "--keys", w("missing.dic")], USAGE, r"missing\.dic: no such file$"),
            (["mf", "dump", "--keys", w("big.dic")], USAGE, r"big\.dic: larger than 1048576 bytes"),
            (["mf", "dump", "--keys", w("bad.dic")], USAGE, r"bad\.dic: line 2: expected a key of 12 hex digits"),
            (["mf", "keys", "--keys", w("comments.dic")], USAGE, r"comments\.dic: holds no key$"),
            (["mf", "dump", "--keys", w("ul.json")], USAGE, r"not a MIFARE Classic"),
            (["mf", "dump", "--keys", "/dev/zero"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            # scripts and logs
            (["run", w("dir")], USAGE, r"^vexa run: .*dir: is a directory$"),
            (["run", w("missing.vexa")], USAGE, r"missing\.vexa: no such file$"),
            (["run", w("open-quote.vexa")], USAGE, r"open-quote\.vexa: the quote .* opened on line 2 is not closed"),
            (["run", "/dev/zero"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            (["run", "-"], USAGE, r"^vexa run: standard input: larger than 1048576 bytes", None,
             {"input": "#" * (mb + 1)}),
            (["trace", w("dir")], USAGE, r"^vexa trace: .*dir: is a directory$"),
            (["trace", w("missing.log")], USAGE, r"missing\.log: no such file$"),
            (["trace", "/dev/zero"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            (["trace", "-"], USAGE, r"standard input: larger than 33554432 bytes", NATIVE,
             {"stdin": "/dev/zero"}),
            # the transport and the field
            (["--transport", w("dir"), "scan"], USAGE, r"^vexa: cannot load the transport .*dir: is a directory$"),
            (["--transport", "/dev/zero", "scan"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            (["--sim", w("missing.json"), "scan"], USAGE, r"^vexa: --sim: the field file .*missing\.json: no such file$"),
            (["--sim", w("big.field.json"), "scan"], USAGE, r"big\.field\.json: larger than 1048576 bytes"),
            (["--sim", "/dev/zero", "scan"], USAGE, r"/dev/zero: is a device, not a file$", NATIVE),
            # files to write
            (["mf", "dump", "-o", w("dir"), "--format", "bin"], USAGE, r"dir: cannot be written: it is a directory$"),
            (["ul", "dump", "-o", w("nowhere/ul.bin")], USAGE, r"ul\.bin: cannot be written: its directory .* does not exist"),
            (["mf", "keys", "-o", w("dir")], USAGE, r"dir: cannot be written: it is a directory$"),
            (["mf", "dump", "-o", w("old.zzz")], USAGE, r"old\.zzz: cannot tell the format from the name"),
            (["ul", "dump", "-o", w("ul.mct")], USAGE, r"the mct format does not hold a MIFARE Ultralight"),
            (["15693", "dump", "-o", "/dev/null", "--format", "bin"], USAGE, r"/dev/null: cannot be written: it is a device",
             NATIVE),
            # a write that fails part way, over files that exist
            (["mf", "dump", "-o", w("old.json")], FAILED, r"old\.json: not written \(file too large\); the file is as it was$",
             NATIVE, {"preexec_fn": file_size_limit(4096)}),
            (["mf", "keys", "-o", w("old.keys")], FAILED, r"old\.keys: not written \(file too large\); the file is as it was$",
             NATIVE, {"preexec_fn": file_size_limit(100)}),
        ]
        if os.geteuid() == 0:
            print("skip unreadable files: root reads a file of mode 000")
        else:
            shutil.copy(w("old.bin"), w("unreadable.bin"))
            os.chmod(w("unreadable.bin"), 0)
            rows += [(["mf", "restore", w("unreadable.bin")], USAGE, r"unreadable\.bin: permission denied$"),
                     (["mf", "dump", "--keys", w("unreadable.bin")], USAGE, r"unreadable\.bin: permission denied$")]
        before = snapshot(work)
        for args, status, pattern, *rest in rows:
            when = rest[0] if rest else None
            extra = dict(rest[1]) if len(rest) > 1 else {}
            name = "bad input: vexa " + " ".join(a.replace(work, "W") for a in args)
            if when == NATIVE and wine:
                print(f"skip {name}: Linux only")
                continue
            stdin = extra.get("stdin")
            if stdin:
                extra["stdin"] = open(stdin, "rb")
            try:
                problems = verify(runner, case(args, status, err=pattern), **extra)
            finally:
                if stdin:
                    extra["stdin"].close()
            if snapshot(work) != before:
                problems.append("the files changed")
            report(name, problems)
        if len(rows) < 40:
            report("bad inputs: enough rows", [f"only {len(rows)}"])
