#!/usr/bin/env python3
"""The bash and zsh completion functions the build wrote, driven as the
shells drive them, against the real program.

    completion_e2e.py --vexa BUILD/vexa --share BUILD/share

bash: the script is sourced, COMP_WORDS and COMP_CWORD set, _vexa called and
COMPREPLY read. zsh: the script is sourced with compdef, _describe and _files
stubbed to print what they were given (<files>, <dirs> for the last two), and
_vexa called with words and CURRENT set. Each runs in a directory that holds
dump.mfd and a directory cards/.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile

MF = ["read", "write", "value", "keys", "dump", "restore"]

# The line typed (its last word, maybe empty, is completed), then either
# "is": the offers, in order; or "has"/"lacks": some that must or must not
# be offered. FILES stands for the file names: bash lists them, zsh calls _files.
FILES = "<file names>"
CASES = [
    ("vexa --json mf ", {"is": MF}),  # a flag takes no value
    ("vexa -v --json ", {"has": ["scan", "mf", "help"], "lacks": [FILES]}),
    ("vexa --sim ", {"has": ["scan", "mf", FILES]}),  # a field file, or straight on to the command
    ("vexa --sim field.json mf ", {"is": MF}),
    ("vexa mf restore dum", {"is": [FILES]}),
    ("vexa mf dump -o ", {"is": [FILES]}),
    ("vexa run ", {"is": [FILES]}),
    ("vexa mf re", {"is": ["read", "restore"]}),
    ("vexa iso15693 afi ", {"is": ["set", "lock"]}),  # a sub-command's sub-commands
    ("vexa 15693 afi l", {"is": ["lock"]}),  # by its alias
    ("vexa help iso15693 s", {"is": ["select", "security", "sysinfo"]}),
    ("vexa mf read --card ", {"is": ["mini", "1k", "2k", "4k"]}),
    ("vexa -k FFFFFFFFFFFF mf read --card 4", {"is": ["4k"]}),  # a command's option before the command
    ("vexa mf read -t ", {"is": ["A", "B"]}),
    ("vexa mf dump --format ", {"has": ["bin", "eml"], "lacks": [FILES]}),
    ("vexa mf read --k", {"is": ["--key", "--key-type"]}),
    ("vexa mf read ", {"is": []}),  # a block number: nothing to offer
]


def bash_offers(script, vexa, words, work):
    probe = (f"source {shlex.quote(script)}; COMP_WORDS=({' '.join(shlex.quote(w) for w in [vexa] + words)});"
             f" COMP_CWORD={len(words)}; _vexa; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    done = subprocess.run(["bash", "--norc", "-c", probe], cwd=work, capture_output=True, text=True, timeout=60)
    offers = [o for o in done.stdout.splitlines() if o]
    # The file names bash listed stand for FILES when they are all those that start with the word.
    entries = os.listdir(work)
    named = [o for o in offers if o in entries]
    if sorted(named) != sorted(e for e in entries if e.startswith(words[-1])):
        named = []
    return [o for o in offers if o not in named] + ([FILES] if named else []), done.stderr


ZSH_STUBS = r"""
compdef() { : }
_describe() { local entry; for entry in "${(@P)4}"; do print -r -- "${entry%%:*}"; done }
_files() { if [[ $1 == -/ ]]; then print '<dirs>'; else print '<files>'; fi }
"""


def zsh_offers(script, vexa, words, work):
    probe = (ZSH_STUBS + f"source {shlex.quote(script)}\n"
             f"words=({' '.join(shlex.quote(w) for w in [vexa] + words)}); CURRENT={len(words) + 1}; _vexa\n")
    done = subprocess.run(["zsh", "-f", "-c", probe], cwd=work, capture_output=True, text=True, timeout=60)
    offers = [FILES if o == "<files>" else o for o in done.stdout.splitlines() if o]
    return offers, done.stderr


def check(offers, want):
    if "is" in want:
        return offers == want["is"]
    return all(w in offers for w in want.get("has", [])) and not any(w in offers for w in want.get("lacks", []))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vexa", required=True)
    p.add_argument("--share", required=True)
    a = p.parse_args()
    vexa = os.path.abspath(a.vexa)
    share = os.path.abspath(a.share)
    shells = [("bash", os.path.join(share, "bash-completion", "completions", "vexa"), bash_offers),
              ("zsh", os.path.join(share, "zsh", "site-functions", "_vexa"), zsh_offers)]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "dump.mfd"), "wb").close()
        os.mkdir(os.path.join(work, "cards"))
        for shell, script, offers_of in shells:
            for line, want in CASES:
                words = line.split(" ")[1:]
                offers, err = offers_of(script, vexa, words, work)
                if check(offers, want) and not err:
                    print(f"ok   {shell}: {line!r} -> {offers}")
                else:
                    failed += 1
                    print(f"FAIL {shell}: {line!r} -> {offers}, expected {want}; stderr {err!r}")
    print(f"{len(shells) * len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
