"""What the vexa end-to-end tables share: the runner (under wine when
given one), a case, and the check of one run against it."""
import json
import os
import re
import subprocess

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
