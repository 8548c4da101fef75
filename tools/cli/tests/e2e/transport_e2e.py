#!/usr/bin/env python3
"""vexa doctor, --transport and --sim: each usual transport failure gets its
own diagnosis and exit status, and the options load the transport that the
library then uses.

    transport_e2e.py --vexa BUILD/vexa [--runner WRAPPER] --silent T --write-only T
                     [--other-bitness Tevra.dll] [--bridge=Tevra.dll]

The program's bitness is read from its own file (ELF class or PE machine).

Each case runs a copy of the program and its library in a directory of its
own, laid out as the case needs (with nothing beside it, with a transport of
the other bitness, as a package with its virtual reader).
"""
import argparse
import json
import os
import re
import shutil
import struct
import sys
import tempfile

from program_runs import run_program

USAGE, FAILED = 2, 1
WINDOWS_FILE, LINUX_FILE = "Tevra.dll", "libtevra.so"
FIELD = '{"reader": {"version": "9.9"}, "cards": []}'


def program_bits(path):
    """32 or 64: the bitness of an ELF or PE program."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF":
        return 64 if head[4] == 2 else 32
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    return 32 if struct.unpack_from("<H", head, pe + 4)[0] == 0x14C else 64


def elf32_header():
    """A 32-bit ELF header: what the loader reads to pass over a library."""
    return b"\x7fELF\x01\x01\x01" + b"\0" * 9 + struct.pack("<HHIIIIIHHHHHH", 3, 3, 1, 0, 52, 0, 0,
                                                             52, 32, 0, 40, 0, 0)


class Setup:
    def __init__(self, a):
        self.a = a
        self.windows = a.vexa.endswith(".exe")
        self.build = os.path.dirname(os.path.abspath(a.vexa))
        self.transport = WINDOWS_FILE if self.windows else LINUX_FILE
        self.bits = program_bits(a.vexa)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("VEXA_SIM")}

    def path(self, p):
        """A path as the program sees it (drive Z: under wine)."""
        return "Z:" + p.replace("/", "\\") if self.windows else p

    def copy_program(self, into):
        """The program and its library in `into`; returns the program."""
        os.makedirs(into, exist_ok=True)
        for f in os.listdir(self.build):
            if re.fullmatch(r"vexa(\.exe|\.dll)?|libvexa\.so.*", f):
                shutil.copy(os.path.join(self.build, f), into, follow_symlinks=True)
        return os.path.join(into, os.path.basename(self.a.vexa))

    def run(self, args, vexa=None, cwd=None, env=None):
        prefix = [self.a.runner] if self.a.runner else []
        done = run_program(prefix + [vexa or self.a.vexa] + args, 300, cwd=cwd, env=env or self.env)
        return done.returncode, done.stdout, done.stderr


def alone(s, work, extra=None):
    """The program with nothing beside it but `extra` (name -> bytes or a file)."""
    vexa = s.copy_program(work)
    for name, what in (extra or {}).items():
        if isinstance(what, bytes):
            with open(os.path.join(work, name), "wb") as f:
                f.write(what)
        else:
            shutil.copy(what, os.path.join(work, name))
    # A sanitized build finds its transport through LD_LIBRARY_PATH: only here.
    return vexa, dict(s.env, LD_LIBRARY_PATH=work)


def packaged(s, work):
    """The package's layout: bin/ and the virtual reader in its own directory."""
    bin_dir = os.path.join(work, "bin")
    vexa = s.copy_program(bin_dir)
    reader = os.path.join(bin_dir, "virtual-reader") if s.windows else os.path.join(
        work, "lib", "vexa", "virtual-reader")
    os.makedirs(reader)
    shutil.copy(os.path.join(s.build, s.transport), reader)
    return vexa, dict(s.env, LD_LIBRARY_PATH=bin_dir)


def check(s, name, args, status, out=(), err=None, where=None, test_json=None):
    """One run; where(work) -> (program, env). The problems, or []."""
    with tempfile.TemporaryDirectory() as work:
        vexa, env = where(work) if where else (None, None)
        if callable(args):
            args = args(work)
        got, stdout, stderr = s.run(args, vexa, work if where else None, env)
    problems = []
    if got != status:
        problems.append(f"exit status {got}, expected {status}")
    problems += [f"stdout lacks {t!r}" for t in out if t not in stdout]
    if err and not re.search(err, stderr):
        problems.append(f"stderr {stderr!r} does not match {err!r}")
    if test_json:
        try:
            if not test_json(json.loads(stdout)):
                problems.append("JSON check failed")
        except (ValueError, KeyError, TypeError) as e:
            problems.append(f"JSON check raised {e!r}")
    if problems:
        problems.append(f"stdout was:\n{stdout}\nstderr was:\n{stderr}")
    print(("FAIL " if problems else "ok   ") + name + ("\n  " + "\n  ".join(problems) if problems else ""))
    return not problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vexa", required=True)
    p.add_argument("--runner")
    p.add_argument("--silent", required=True, help="a transport that takes no frame")
    p.add_argument("--write-only", required=True, help="a transport without hidReadData")
    p.add_argument("--other-bitness", help="a 32-bit Tevra.dll")
    p.add_argument("--bridge", help="the bridge, set up for the 64-bit host and the virtual reader")
    a = p.parse_args()
    s = Setup(a)
    file_re = re.escape(s.transport)

    def field(work):
        with open(os.path.join(work, "field.json"), "w") as f:
            f.write(FIELD)
        return s.path(os.path.join(work, "field.json"))

    cases = [
        ("doctor, transport present", ["doctor"], 0, ["No problems found", "the virtual reader"], None, None,
         None),
        ("doctor --json", ["--json", "doctor"], 0, [], None, None,
         lambda j: j["ok"] and j["transport"]["kind"] == "virtual reader" and j["exchange"]["result"] == 0
         and j["library"]["bits"] == s.bits),
        ("doctor, no transport", ["doctor"], FAILED, ["searched, in order"],
         rf"^vexa doctor: no {file_re} where the library looks for it", lambda w: alone(s, w), None),
        ("doctor, a function missing", ["--transport", s.path(a.write_only), "doctor"], FAILED, [],
         r"does not export hidReadData: it is not a reader transport", None, None),
        ("doctor, no answer", ["--transport", s.path(a.silent), "doctor"], FAILED, [],
         r"no answer from the reader \(GetVersionNum returned 5", None, None),
        ("--transport, no such file", ["--transport", s.path("/nowhere/" + s.transport), "scan"], USAGE, [],
         r"^vexa: cannot load the transport .*nowhere.*" + file_re, None, None),
        ("--sim scan, as packaged", ["--sim", "scan"], 0, ["Type A: 3 cards"], None,
         lambda w: packaged(s, w), None),
        ("scan without --sim, as packaged", ["scan"], FAILED, [], r"no reply", lambda w: packaged(s, w), None),
        ("--sim FIELD, as packaged", lambda w: ["--sim", field(w), "reader", "version"], 0,
         ["vexa virtual reader 9.9"], None, lambda w: packaged(s, w), None),
        ("--sim doctor, as packaged", ["--sim", "doctor"], 0, ["already loaded in this process",
                                                              "the virtual reader"], None,
         lambda w: packaged(s, w), None),
    ]
    if s.windows:
        other = 32 if s.bits == 64 else 64
        if a.other_bitness and os.path.isfile(a.other_bitness):
            # Only a 64-bit program has the bridge to offer.
            bridge = r", or the bridge \(docs/bridge\.md\)" if s.bits == 64 else r"$"
            cases.append((f"doctor, a {other}-bit transport", ["doctor"], FAILED, [],
                          rf"(?m)Tevra\.dll at .* is {other}-bit; this {s.bits}-bit program needs a "
                          rf"{s.bits}-bit transport{bridge}",
                          lambda w: alone(s, w, {WINDOWS_FILE: a.other_bitness}), None))
        else:
            build = "win32" if other == 32 else "win64"
            print(f"skip doctor, a {other}-bit transport: no {other}-bit Tevra.dll at {a.other_bitness} "
                  f"(cmake --preset {build} && cmake --build build/{build} --target tevra_virtual)")
        if a.bridge:
            # The bridge says why the exchange failed: its host could not load the transport.
            cases += [
                ("doctor through the bridge", ["--transport", s.path(a.bridge), "doctor"], 0,
                 # Before the first exchange, the host and the transport it will use.
                 ["the bridge", "state=idle host=", "tevra-host64.exe transport=", "vexa virtual reader"],
                 None, None, None),
                ("doctor, the bridge's transport missing", ["--transport", s.path(a.bridge), "doctor"],
                 FAILED, ["state=failed"], r"(?m)^vexa doctor: the bridge: .*nowhere",
                 lambda w: (None, dict(s.env, VEXA_BRIDGE_TRANSPORT=s.path("/nowhere/Tevra.dll"))), None),
            ]
    else:
        cases.append(("doctor, a 32-bit transport", ["doctor"], FAILED, ["there, 32-bit"],
                      r"libtevra\.so at .* is 32-bit; this 64-bit program needs a 64-bit transport",
                      lambda w: alone(s, w, {LINUX_FILE: elf32_header()}), None))
    results = [check(s, *c) for c in cases]
    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
