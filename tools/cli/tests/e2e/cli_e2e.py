#!/usr/bin/env python3
"""The vexa program against the virtual reader: exit statuses, the error
line, text and JSON output, and changes that later commands read back.

    cli_e2e.py --vexa BUILD/vexa [--runner WRAPPER] [--share BUILD/share] [--demo scripts/demo.sh]

Each case runs the program on the virtual reader's default field; the cases
of a sequence share one field file (VEXA_SIM_FIELD, VEXA_SIM_PERSIST), so a
write shows in the read after it; run FILE and -c do the same in one process.
Card images: each card type dumped in each of its formats, each file restored
onto a fresh field and read back; files the restore refuses write nothing.
Bad inputs: a table of numbers, fields, files and writes that must each give
one error line and the documented status, and leave every file as it was.
With --share the generated man page and completions are tried, with --demo
the demo script.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from program_runs import run_program

GREETING = "Hello from vexa!".encode().hex().upper()
UID = "E004015012345678"
SELECT_APP = "00A4040006F07665786101"
READ_BINARY = "00B0000010"
USAGE, FAILED = 2, 1


def case(args, status=0, out=(), err=None, check=None):
    """args: the command line; out: texts stdout must hold; err: a pattern
    the one stderr line must match; check: a test of the parsed JSON."""
    return {"args": args, "status": status, "out": out, "err": err, "check": check}


SINGLE = [
    case([], out=["Usage: vexa", "Commands:", "iso15693"]),
    case(["help", "mf", "read"], out=["Usage: vexa mf read", "BLOCK 0..255", "-k,--key HEX6", "--card mini|1k|2k|4k"]),
    case(["mf", "read", "--help"], out=["-k,--key HEX6", "-t,--key-type A|B", "--json"]),
    case(["mf", "raed"], USAGE, err=r"'raed' is not a command; did you mean 'read'\?"),
    case(["-k", "FFFFFFFFFFFF", "mf", "read", "1"], out=["Hello from vexa!"]),
    case(["--json", "mf", "read", "300"], USAGE, err=r"block 300 is out of range",
         check=lambda j: j["schema_version"] == 1 and not j["ok"] and j["error"]["kind"] == "usage"),
    case(["scan"], out=["Type A: 3 cards", "04 5C 8A 1A 2B 3C 80", "Ultralight", "processor card", "Type B: 1 card",
                        "01 23 45 67 89 AB CD EF", "ISO/IEC 15693: 1 tag", "E0 04 01 50 12 34 56 78"]),
    case(["--json", "scan"], check=lambda j: j["ok"] and len(j["type_a"]["cards"]) == 3
         and j["type_a"]["ultralight_uid"] == "045C8A1A2B3C80"
         and j["type_b"]["cards"][0]["id_serial"] == "0123456789ABCDEF"
         and j["iso15693"]["tags"][0]["system_info"]["blocks"] == 28),
    case(["library", "--json"], check=lambda j: j["GetRecData"]["code"] == 0 and j["functions"] == 42),
    case(["reader", "version"], out=["vexa virtual reader 1.0"]),
    case(["--json", "reader", "serial"], check=lambda j: j["serial"] == "5658415600000001"),
    case(["reader", "led", "--ms", "100", "--times", "2"], out=["LED: 2 x 100 ms"]),
    case(["reader", "buzzer"], out=["buzzer: 1 x 100 ms"]),
    case(["reader", "speed", "115200"], USAGE, err=r"add --yes"),
    case(["reader", "speed", "115200", "--yes"], out=["115200 baud"]),
    case(["reader", "speed", "code:9", "--yes"], FAILED,
         err=r"SetBandrate returned 1: .*does not accept \(detail 0x88\)"),
    case(["reader", "led", "--ms", "15"], USAGE, err=r"not a multiple of 10 ms"),
    case(["--json", "typea", "serial"], check=lambda j: j["serial"] == "3A7F01C4" and j["answering"] == 3),
    case(["--json", "typea", "activate"], check=lambda j: j["uid"] == "3A7F01C4"),
    case(["--json", "typea", "apdu", SELECT_APP], check=lambda j: j["card"] == "08123456"
         and j["exchanges"][0]["sw"] == "9000"),
    case(["--json", "mf", "read", "1"], check=lambda j: j["serial"] == "3A7F01C4"
         and j["blocks"][0]["data"] == GREETING),
    case(["mf", "read", "0", "-n", "4"], out=["Hello from vexa!", "manufacturer", "trailer"]),
    case(["mf", "read", "4", "-k", "000000000000"], FAILED,
         err=r"^vexa mf read: MF_Read returned 1: .*authentication failed \(wrong key\) \(detail 0x82\)$"),
    case(["mf", "read", "64"], USAGE, err=r"block 64 is out of range for a 1k card \(0 to 63\)"),
    case(["mf", "read", "4", "-k", "FFFFFFFFFF"], USAGE, err=r"key must be 6 bytes \(12 hex digits\), got 5"),
    case(["mf", "read", "4", "-k", "FFFFFFFFFFF"], USAGE, err=r"odd number of hex digits"),
    case(["--json", "mf", "dump"], check=lambda j: j["readable_sectors"] == 16
         and j["sectors"][1]["blocks"][0]["kind"] == "value" and j["sectors"][1]["blocks"][0]["value"] == 100),
    case(["mf", "dump", "-k", "A0A1A2A3A4A5"], FAILED, err=r"opens no sector"),
    case(["--json", "mf", "value", "show", "4"], check=lambda j: j["value"] == 100),
    case(["mf", "value", "show", "5"], FAILED, err=r"block 5 does not hold a value block"),
    case(["--json", "ul", "request"], check=lambda j: j["uid"] == "045C8A1A2B3C80"),
    case(["ul", "read", "4"], out=["Hell", "exa!"]),
    case(["ul", "write", "1", "00000000"], FAILED, err=r"UL_HLWrite returned 1"),
    case(["--json", "typeb", "request"], check=lambda j: j["pupi"] == "1B2C3D4E"),
    case(["--json", "typeb", "idserial"], check=lambda j: j["serial"] == "0123456789ABCDEF"),
    case(["--json", "typeb", "apdu", SELECT_APP, READ_BINARY],
         check=lambda j: j["exchanges"][1]["data"] == GREETING and j["exchanges"][1]["sw"] == "9000"),
    case(["typeb", "apdu", "00A4"], USAGE, err=r"APDU must be 4 to 249 bytes, got 2"),
    case(["--json", "iso15693", "inventory"], check=lambda j: [t["uid"] for t in j["tags"]] == [UID]),
    case(["--json", "15693", "read", "0", "-n", "4"],
         check=lambda j: "".join(b["data"] for b in j["blocks"]) == GREETING),
    case(["--json", "15693", "sysinfo", "--uid", UID],
         check=lambda j: j["blocks"] == 28 and j["block_size"] == 4 and j["ic_reference"] == 1),
    case(["15693", "sysinfo", "--uid", "E0040150FFFFFFFF"], FAILED,
         err=r"ISO15693_GetSysInfo returned 5: a reply that does not answer the request"),
    case(["--json", "15693", "raw", "022B"], check=lambda j: j["response"].startswith("000F78563412500104E0")),
    case(["15693", "raw", "0220FF"], FAILED, out=["tag error  0x10"], err=r"the tag answered with error 0x10"),
    case(["15693", "read", "0", "--block-size", "8"], USAGE, err=r"the tag's blocks are 4 bytes"),
    case(["typea", "halt"], out=["Type A card 3A 7F 01 C4 is halted"]),
    case(["scan", "--wait", "--timeout", "2"], out=["Type A: 3 cards"]),
    case(["--json", "-c", "mf write 1 57726974746E2062792074657374732E; mf read 1; typea halt"],
         check=lambda j: j["ok"] and [r["command"] for r in j["results"]] == ["mf write", "mf read", "typea halt"]
         and j["results"][1]["blocks"][0]["data"] == "57726974746E2062792074657374732E"),
    case(["-c", "reader version; reader frob; library"], USAGE, out=["vexa virtual reader"],
         err=r"^vexa reader: 'frob' is not a command"),
    case(["--json", "15693", "security", "0", "-n", "3"],
         check=lambda j: [b["locked"] for b in j["blocks"]] == [False] * 3),
    case(["15693", "lock", "3"], USAGE, err=r"cannot be undone: add --yes"),
    case(["--json", "-v", "mf", "read", "4", "-k", "000000000000"], FAILED,
         check=lambda j: not j["ok"] and j["error"]["function"] == "MF_Read"
         and j["error"]["result"]["detail"]["code"] == 0x82),
]

SEQUENCES = {
    "classic": [
        case(["mf", "write", "1", "57726974746E2062792074657374732E"], out=["wrote 1 block from block 1"]),
        case(["--json", "mf", "read", "1"], check=lambda j: j["blocks"][0]["data"] == "57726974746E2062792074657374732E"),
        case(["mf", "value", "inc", "4", "5"], out=["it now holds 105"]),
        case(["mf", "value", "dec", "4", "10"], out=["it now holds 95"]),
        case(["mf", "value", "init", "5", "-7"], out=["block 5 now holds the value -7"]),
        case(["--json", "mf", "value", "show", "5"], check=lambda j: j["value"] == -7),
        case(["mf", "value", "restore", "4", "6"], out=["it now holds 95"]),
        case(["--json", "mf", "value", "show", "6"], check=lambda j: j["value"] == 95),
    ],
    "ultralight": [
        case(["ul", "write", "5", "CAFEBABE"], out=["wrote page 5"]),
        case(["--json", "ul", "read", "4"], check=lambda j: j["pages"][1] == {"page": 5, "data": "CAFEBABE"}),
    ],
    "iso15693": [
        case(["15693", "--uid", UID, "write", "5", "11223344"], out=["wrote 1 block from block 5"]),
        case(["--json", "15693", "read", "5", "--uid", UID], check=lambda j: j["blocks"][0]["data"] == "11223344"),
        case(["15693", "lock", "5", "--yes"], out=["block 5 is locked"]),
        case(["--json", "15693", "security", "4", "-n", "2"],
             check=lambda j: [b["locked"] for b in j["blocks"]] == [False, True]),
        case(["15693", "write", "5", "55667788"], FAILED, err=r"locked: the tag refuses the change \(detail 0x12\)"),
        case(["15693", "afi", "set", "0x07"], out=["AFI set to 0x07"]),
        case(["15693", "dsfid", "set", "60"], out=["DSFID set to 0x3C"]),
        case(["--json", "15693", "sysinfo"], check=lambda j: j["afi"] == 7 and j["dsfid"] == 0x3C),
        case(["15693", "afi", "lock", "--yes"], out=["the AFI is locked"]),
        case(["15693", "afi", "set", "0x08"], FAILED, err=r"ISO15693_WriteAFI returned 1: .*\(detail 0x12\)"),
    ],
    "reader": [
        case(["reader", "serial", "0102030405060708", "--yes"], out=["serial number set to 01 02 03 04 05 06 07 08"]),
        case(["--json", "reader", "serial"], check=lambda j: j["serial"] == "0102030405060708"),
        case(["reader", "userinfo", "0", "CAFE"], out=["2 bytes of user information written at offset 0"]),
    ],
}


# ---- card images: dump a card in every format its type has, restore each
# file onto a fresh field and read back the same memory ----
# A MIFARE Classic with the built-in card's UID whose sectors use different
# keys: key B hidden (trailer condition 011) or readable, keys only in the
# dictionary; every key is in it, so that each trailer goes to the file whole.
MIXED_CLASSIC = {"type": "mifare-classic-1k", "uid": "3A7F01C4", "blocks": {
    "5": "0102030405060708090A0B0C0D0E0F10", "7": "A0A1A2A3A4A57F078800B0B1B2B3B4B5",
    "8": "4D3A99C351DD4D3A99C351DD00000000", "11": "4D3A99C351DDFF078069FFFFFFFFFFFF",
    "13": "11" * 16, "15": "112233445566FF078069665544332211",
    "18": "22" * 16, "19": "A1A1A1A1A1A17F078800B2B2B2B2B2B2"}}
DICTIONARY = ("# sector keys\nFFFFFFFFFFFF\na0a1a2a3a4a5 # sector 1\nB0B1B2B3B4B5\n\n"
              "4D3A99C351DD\n112233445566\nA1A1A1A1A1A1\nB2B2B2B2B2B2\n")
# The built-in Ultralight's UID, data, OTP bits and page 15 locked: restore
# --yes must write page 15 before the lock bits.
ULTRALIGHT = {"type": "ultralight", "uid": "045C8A1A2B3C80",
              "pages": {"2": "00480080", "3": "01020304", "4": "CAFEBABE", "15": "0F0F0F0F"}}
TAG = {"type": "iso15693", "uid": UID, "blocks": {"0": "DEADBEEF", "27": "01020304"}, "afi": 7, "dsfid": 0x3C}
# 40 blocks of 8 bytes: three reads, and writes of the tag's own block size.
WIDE_TAG = {"type": "iso15693", "uid": "E004010000000008", "blockSize": 8, "blockCount": 40}
IMAGE_TYPES = [
    # name, the card, formats, dump command, restore command, what a dump's JSON shows that the
    # format keeps (raw and eml files of a tag hold no AFI and DSFID), and the card restored onto
    # when not the built-in field's
    ("classic", MIXED_CLASSIC, ["bin", "eml", "json", "mct", "nfc"], ["mf", "dump", "--keys", "{dic}"],
     ["mf", "restore", "--trailers"], lambda j, fmt: j["sectors"]),
    ("ultralight", ULTRALIGHT, ["bin", "eml", "json", "nfc"], ["ul", "dump"], ["ul", "restore", "--yes"],
     lambda j, fmt: j["pages"]),
    ("iso15693", TAG, ["bin", "eml", "json", "nfc"], ["15693", "dump"], ["15693", "restore", "--ids"],
     lambda j, fmt: [b["data"] for b in j["blocks"]] + ([j["afi"], j["dsfid"]] if fmt in ("json", "nfc") else [])),
    ("iso15693 8-byte blocks", dict(WIDE_TAG, blocks={"0": "0102030405060708", "39": "1122334455667788"}),
     ["bin"], ["15693", "dump"], ["15693", "restore"], lambda j, fmt: [b["data"] for b in j["blocks"]], WIDE_TAG),
]


def card_images(runner, report):
    with tempfile.TemporaryDirectory() as work:
        dic = os.path.join(work, "keys.dic")
        with open(dic, "w") as f:
            f.write(DICTIONARY)
        files = {}
        for name, card, formats, dump, restore, memory, *target in IMAGE_TYPES:
            source = os.path.join(work, name + ".field.json")
            with open(source, "w") as f:
                json.dump({"cards": [card]}, f)
            dump = [a.format(dic=dic) for a in dump]
            paths = [os.path.join(work, f"{name.replace(' ', '-')}.{fmt}") for fmt in formats]
            files[name] = dict(zip(formats, paths))
            # Every format in one run; each dump's JSON holds the memory.
            status, out, err = runner.run(["--json", "-c", "; ".join(" ".join(dump + ["-o", p]) for p in paths)],
                                          dict(runner.env, VEXA_SIM_FIELD=source))
            if status:
                report(f"{name} dump in {', '.join(formats)}", [f"exit status {status}: {err}"])
                continue
            first = json.loads(out)["results"][0]
            for fmt, path in zip(formats, paths):
                fresh = os.path.join(work, f"fresh-{name.replace(' ', '-')}-{fmt}.json")
                if target:
                    with open(fresh, "w") as f:
                        json.dump({"cards": target}, f)
                env = dict(runner.env, VEXA_SIM_FIELD=fresh, VEXA_SIM_PERSIST="1")
                report(f"{name}: {fmt} restored onto a fresh field reads back the same", verify(runner, case(
                    ["--json", "-c", " ".join(restore + [path]) + "; " + " ".join(dump)],
                    check=lambda j: j["ok"] and memory(j["results"][1], fmt) == memory(first, fmt)), env))
        # Files the restore refuses: one line, exit 2, and the cards as they were.
        bad = os.path.join(work, "bad")
        with open(files["classic"]["bin"], "rb") as f, open(bad + ".bin", "wb") as g:
            g.write(f.read()[:1000])
        with open(files["classic"]["eml"]) as f, open(bad + ".eml", "w") as g:
            lines = f.read().splitlines()
            lines[3] = lines[3][:12] + "FFFFFF69" + lines[3][20:]  # inverted copies that do not match
            g.write("\n".join(lines) + "\n")
        with open(bad + ".dat", "w") as f:
            f.write("not a card image\n")
        env = dict(runner.env, VEXA_SIM_FIELD=os.path.join(work, "refusals.json"), VEXA_SIM_PERSIST="1")
        everything = ["--json", "-c", "mf dump; ul dump; 15693 dump"]
        before = runner.run(everything, env)
        for args, pattern in [
            (["mf", "restore", bad + ".bin"], r"bad\.bin: byte 1000: .*a MIFARE Classic image has"),
            (["mf", "restore", files["ultralight"]["json"]], r"Ultralight/NTAG image, not a MIFARE Classic"),
            (["mf", "restore", bad + ".eml", "--trailers"], r"bad\.eml: sector 0: its access bytes FFFFFF are malformed"),
            (["mf", "restore", bad + ".dat"], r"bad\.dat: unknown format"),
            (["ul", "restore", files["classic"]["nfc"]], r"MIFARE Classic image, not a MIFARE Ultralight"),
            (["15693", "restore", files["classic"]["json"]], r"MIFARE Classic image, not an ISO 15693"),
        ]:
            report("refused: vexa " + " ".join(os.path.basename(a) for a in args),
                   verify(runner, case(args, USAGE, err=pattern), env))
        after = runner.run(everything, env)
        report("the refusals wrote nothing", [] if before == after and before[0] == 0
               else [f"before: {before}", f"after: {after}"])
        # A dump opens the card it came from: --keys takes its trailers' keys.
        env = dict(runner.env, VEXA_SIM_FIELD=os.path.join(work, "classic.field.json"))
        for fmt in ("json", "bin"):
            report(f"mf dump --keys with a {fmt} card image", verify(runner, case(
                ["--json", "mf", "dump", "--keys", files["classic"][fmt]],
                check=lambda j: j["readable_sectors"] == 16), env))
        # An NTAG213: the library reaches pages 0 to 18, the capability container names the
        # model; and two tags, of which a dump must be told one.
        crowd = os.path.join(work, "crowd.json")
        with open(crowd, "w") as f:
            json.dump({"cards": [{"type": "ntag213", "uid": "04717273747576", "pages": {"16": "11223344"}},
                                 WIDE_TAG, TAG]}, f)
        env = dict(runner.env, VEXA_SIM_FIELD=crowd)
        report("ul dump and ul read 15 of an NTAG213", verify(runner, case(
            ["--json", "-c", "ul dump; ul read 15"], check=lambda j: j["results"][0]["card"] == "NTAG213"
            and j["results"][0]["page_count"] == 45 and j["results"][0]["pages_read"] == 19
            and j["results"][0]["pages"][16]["data"] == "11223344" and j["results"][0]["warnings"]
            and j["results"][1]["pages"][1] == {"page": 16, "data": "11223344"}), env))
        report("iso15693 dump among two tags", verify(runner, case(
            ["15693", "dump"], USAGE, err=r"2 tags answer \(E004010000000008, E004015012345678\): name one with --uid"),
            env))
        # What a dump cannot know is said, not invented: a tag's AFI and DSFID locks in a
        # Flipper file, and a Mini that answers as a 1K.
        report("iso15693 dump -o a Flipper file names the locks it cannot know", verify(runner, case(
            ["--json", "15693", "dump", "-o", os.path.join(work, "tag.nfc")],
            check=lambda j: any("the AFI lock: not known" in w for w in j["warnings"])), runner.env))
        mini = os.path.join(work, "mini.json")
        with open(mini, "w") as f:
            json.dump({"cards": [{"type": "mifare-classic-mini", "uid": "01020304"}]}, f)
        report("mf dump of a Mini asks for --card mini", verify(runner, case(
            ["mf", "dump"], out=["sectors opened with none of the keys (5-15)", "--card mini"]),
            dict(runner.env, VEXA_SIM_FIELD=mini)))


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


class Runner:
    def __init__(self, vexa, wrapper):
        self.vexa = vexa
        self.prefix = [wrapper] if wrapper else []
        # The library finds the virtual reader beside itself.
        self.env = dict(os.environ)
        for name in ("VEXA_SIM_FIELD", "VEXA_SIM_PERSIST", "VEXA_SIM_TRACE"):
            self.env.pop(name, None)

    def run(self, args, env=None, vexa=None, cwd=None, **extra):
        """extra: for subprocess.run (input, stdin, preexec_fn)."""
        done = run_program(self.prefix + [vexa or self.vexa] + args, 120, env=env or self.env,
                           cwd=cwd, **extra)
        return done.returncode, done.stdout, done.stderr


def verify(runner, c, env=None, vexa=None, cwd=None, **extra):
    """The problems with one run, or an empty list."""
    try:
        status, out, err = runner.run(c["args"], env, vexa, cwd, **extra)
    except subprocess.TimeoutExpired:
        return ["no end within the time allowed: it hangs"]
    problems = []
    if status != c["status"]:
        problems.append(f"exit status {status}, expected {c['status']}")
    for text in c["out"]:
        if text not in out:
            problems.append(f"stdout lacks {text!r}")
    if c["status"] == 0 and err:
        problems.append(f"stderr not empty: {err!r}")
    if c["status"] != 0:
        lines = err.splitlines()
        if len(lines) != 1 or not re.match(r"vexa[ :]", lines[0]):
            problems.append(f"stderr is not one 'vexa ...' line: {err!r}")
        elif c["err"] and not re.search(c["err"], lines[0]):
            problems.append(f"stderr {lines[0]!r} does not match {c['err']!r}")
    if c["check"]:
        try:
            if not c["check"](json.loads(out)):
                problems.append("JSON check failed")
        except (ValueError, KeyError, IndexError, TypeError) as e:
            problems.append(f"JSON check raised {type(e).__name__}: {e}")
    if problems:
        problems.append(f"stdout was:\n{out}")
    return problems


def run_file(runner):
    """vexa run FILE: the commands of a file in one process, one JSON document."""
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "commands.vexa")
        with open(script, "w") as f:
            f.write("# a value block, changed and read back in one process\n"
                    "mf value inc 4 5   # 105\n"
                    "mf value show 4\n")
        return verify(runner, case(["--json", "run", script], check=lambda j: j["ok"]
                                   and j["results"][1]["value"] == 105))


def empty_field_wait(runner):
    """scan --wait on an empty field gives up after the timeout with status 1."""
    with tempfile.TemporaryDirectory() as work:
        field = os.path.join(work, "field.json")
        with open(field, "w") as f:
            f.write('{"cards": []}')
        env = dict(runner.env, VEXA_SIM_FIELD=field)
        return verify(runner, case(["scan", "--wait", "--timeout", "1"], FAILED,
                                   err=r"^vexa scan: no card answered within 1 second$"), env)


def broken_field(runner):
    """A field file that does not load: the command fails before its first call with the
    virtual reader's reason (exit 2) and the file stays as it was; doctor reports it."""
    with tempfile.TemporaryDirectory() as work:
        broken = os.path.join(work, "broken.json")
        text = '{"cards": [{"type": "ultralight", "uid": "0471"}]}'
        with open(broken, "w") as f:
            f.write(text)
        env = dict(runner.env, VEXA_SIM_PERSIST="1")
        reason = r"the virtual reader: field file .*broken\.json: cards\[0\]\.uid: expected 7 bytes$"
        problems = verify(runner, case(["--sim", broken, "scan"], USAGE, err="^vexa scan: " + reason), env)
        problems += verify(runner, case(["--sim", broken, "--json", "doctor"], FAILED, err="^vexa doctor: " + reason,
                                        check=lambda j: j["problem"]["kind"] == "virtual_reader_failed"), env)
        with open(broken) as f:
            if f.read() != text or any(".tmp" in name for name in os.listdir(work)):
                problems.append(f"the field file changed: {os.listdir(work)}")
        return problems


def persist(runner):
    """--sim FIELD --persist keeps a write for the next run; without it the field file stays as it was."""
    written = "Kept by persist!".encode().hex().upper()
    other = "Not kept at all!".encode().hex().upper()
    with tempfile.TemporaryDirectory() as work:
        field = os.path.join(work, "field.json")
        key = ["-k", "FFFFFFFFFFFF"]
        problems = verify(runner, case(["--sim", field, "--persist"] + key + ["mf", "write", "1", written]))
        problems += verify(runner, case(["--sim", field] + key + ["mf", "read", "1"], out=["Kept by persist!"]))
        with open(field, "rb") as f:
            before = f.read()
        problems += verify(runner, case(["--sim", field] + key + ["mf", "write", "1", other]))
        with open(field, "rb") as f:
            if f.read() != before:
                problems.append("a write without --persist changed the field file")
        refusal = r"^vexa: --persist keeps the virtual reader's changes in its field file: give --sim FIELD$"
        for args in (["--persist", "scan"], ["--sim", "--persist", "scan"]):
            problems += verify(runner, case(args, USAGE, err=refusal))
        return problems


def generated(share):
    """The man page and the completions the build generated from the command tree."""
    problems = []
    page = os.path.join(share, "man", "man1", "vexa.1")
    if shutil.which("man"):
        done = subprocess.run(["man", "-l", page], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, MANPAGER="cat", MANWIDTH="100"))
        if done.returncode or "vexa mf read" not in done.stdout or "VEXA_SIM_PERSIST" not in done.stdout:
            problems.append(f"man -l vexa.1: status {done.returncode}: {done.stderr.strip()}")
    # The completion functions ask the program itself; completion_e2e.py
    # drives the bash and zsh ones with the native program. Here: each parses.
    for shell, path in (("bash", "bash-completion/completions/vexa"), ("zsh", "zsh/site-functions/_vexa"),
                        ("fish", "fish/vendor_completions.d/vexa.fish")):
        if "__complete" not in open(os.path.join(share, path)).read():
            problems.append(f"the {shell} completion does not ask the program")
        if shutil.which(shell):
            done = subprocess.run([shell, "-n", os.path.join(share, path)], capture_output=True, text=True)
            if done.returncode:
                problems.append(f"{shell} -n: {done.stderr.strip()}")
    if "Register-ArgumentCompleter" not in open(os.path.join(share, "powershell", "vexa.ps1")).read():
        problems.append("the PowerShell completion registers no completer")
    return problems


def run_demo(runner, demo):
    env = dict(runner.env)
    if runner.prefix:
        env["VEXA_RUNNER"] = runner.prefix[0]
    done = subprocess.run(["bash", demo, os.path.dirname(os.path.abspath(runner.vexa))], env=env,
                          capture_output=True, text=True, timeout=600)
    out = done.stdout
    wanted = ["$ vexa scan", "Type A: 3 cards", "Hello from vexa!", "Written by demo!", "1 tag",
              "28 blocks of 4 bytes", "status word  9000 (success)", "vexa demo: done"]
    problems = [f"demo exit status {done.returncode}: {done.stderr}"] if done.returncode else []
    problems += [f"demo output lacks {w!r}" for w in wanted if w not in out]
    # The block read back after the write holds what was written.
    reads = [m.start() for m in re.finditer(r"\$ vexa mf read 1", out)]
    if len(reads) != 2 or "Written by demo!" not in out[reads[1]:]:
        problems.append("the second read of block 1 does not show what was written")
    if problems:
        problems.append(f"demo output was:\n{out}")
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vexa", required=True)
    p.add_argument("--runner", help="program that runs vexa (the wine wrapper)")
    p.add_argument("--demo", help="the demo script, run as well")
    p.add_argument("--share", help="where the build put the man page and completions")
    p.add_argument("--only-demo", action="store_true", help="run the demo script alone")
    a = p.parse_args()
    runner = Runner(a.vexa, a.runner)
    passed = failed = 0

    def report(name, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print(f"FAIL {name}\n  " + "\n  ".join(problems))
        else:
            passed += 1
            print(f"ok   {name}")

    if a.only_demo:
        report("demo script", run_demo(runner, a.demo))
        print(f"{passed} passed, {failed} failed")
        return 1 if failed else 0
    for c in SINGLE:
        report("vexa " + " ".join(c["args"]), verify(runner, c))
    for name, steps in SEQUENCES.items():
        with tempfile.TemporaryDirectory() as work:
            env = dict(runner.env, VEXA_SIM_FIELD=os.path.join(work, "field.json"), VEXA_SIM_PERSIST="1")
            for i, c in enumerate(steps):
                report(f"{name} {i + 1}: vexa " + " ".join(c["args"]), verify(runner, c, env))
    card_images(runner, report)
    bad_inputs(runner, report)
    report("vexa run FILE", run_file(runner))
    report("scan --wait on an empty field", empty_field_wait(runner))
    report("a field file that does not load", broken_field(runner))
    report("--sim FIELD --persist", persist(runner))
    if a.share:
        report("man page and completions", generated(a.share))
    # Without the transport library beside it (nor in the working directory,
    # where Windows looks too), every call fails as no reply.
    with tempfile.TemporaryDirectory() as alone:
        build = os.path.dirname(os.path.abspath(a.vexa))
        for f in os.listdir(build):
            if re.fullmatch(r"vexa(\.exe|\.dll)?|libvexa\.so.*", f):
                shutil.copy(os.path.join(build, f), alone, follow_symlinks=True)
        env = dict(runner.env, LD_LIBRARY_PATH=alone)
        report("no transport library", verify(runner, case(
            ["reader", "version"], FAILED,
            err=r"^vexa reader version: GetVersionNum returned 5: no reply from the reader \(or the "
                r"transport library is missing\)$"), env, os.path.join(alone, os.path.basename(a.vexa)), alone))
    if a.demo:
        report("demo script", run_demo(runner, a.demo))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
