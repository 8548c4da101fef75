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
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The tables beside this file, imported without leaving compiled copies there.
sys.dont_write_bytecode = True
from cli_e2e_bad_inputs import bad_inputs  # noqa: E402
from cli_e2e_images import card_images  # noqa: E402
from cli_e2e_kit import FAILED, GREETING, READ_BINARY, SELECT_APP, UID, USAGE, Runner, case, verify  # noqa: E402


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
