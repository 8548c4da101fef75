"""Runs one program for the end-to-end scripts, natively or under wine, and
returns its exit status and output.

Output goes through temporary files, not pipes: the first wine program of a
session starts wine's own services, which keep that program's standard
error open for as long as the wine server lives. With a pipe, a script
waiting for the end of the output would wait for another, long-running wine
program (a scanner, a watcher) to end too.
"""
import os
import subprocess
import tempfile

WINE_CLIENT_ERROR = "wine client error"
WINE_ATTEMPTS = 3
WINE_RUNNER = "wine-run.sh"


def run_program(argv, timeout, **extra):
    """A CompletedProcess with text stdout and stderr (line ends as "\\n").
    extra: for subprocess.run (env, cwd, input, stdin, preexec_fn)."""
    for _ in range(WINE_ATTEMPTS):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(argv, stdout=out, stderr=err, timeout=timeout,
                                  **({"text": True} if "input" in extra else {}), **extra)
            out.seek(0)
            err.seek(0)
            done.stdout = out.read().decode("utf-8", "replace").replace("\r\n", "\n")
            done.stderr = err.read().decode("utf-8", "replace").replace("\r\n", "\n")
        # Wine itself failed before the program ran: it said "wine client
        # error" (its server was winding down as the program started), or
        # it ended with a failure and said nothing, which the tool never
        # does (every failure of its own is a line on stderr). Run it again.
        under_wine = os.path.basename(argv[0]) == WINE_RUNNER
        failed_silently = done.returncode != 0 and not done.stdout and not done.stderr
        if done.stdout or not (WINE_CLIENT_ERROR in done.stderr or (under_wine and failed_silently)):
            break
    return done
