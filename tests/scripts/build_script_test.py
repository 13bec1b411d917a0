#!/usr/bin/env python3
"""scripts/build configures a build folder when it is new or given options other than those it
was last configured with, and only then: a changed option reaches an old folder, the same options
(or none) leave it to ninja. Run over stand-ins of cmake and ninja on PATH, which note their
calls, one a line, each word ended by a unit separator (the folders may hold spaces); the
stand-in cmake writes the folder's build.ninja as the real one would."""
import os
import stat
import subprocess
import sys
import tempfile

top = os.path.abspath(sys.argv[1])
script = os.path.join(top, "scripts", "build")

work = tempfile.mkdtemp(prefix="kq-build-script-")
stubs = os.path.join(work, "bin")
os.mkdir(stubs)
calls = os.path.join(work, "calls")
STUBS = {
    "cmake": """#!/bin/sh
{ printf '%s\037' cmake "$@"; echo; } >>"$KQ_STUB_CALLS"
while [ $# -gt 0 ]; do
  if [ "$1" = -B ]; then mkdir -p "$2" && : >"$2/build.ninja"; fi
  shift
done
""",
    "ninja": """#!/bin/sh
{ printf '%s\037' ninja "$@"; echo; } >>"$KQ_STUB_CALLS"
""",
}
for name, text in STUBS.items():
    path = os.path.join(stubs, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], KQ_STUB_CALLS=calls)
for name in ("KQ_JOBS", "KQ_TARGET"):
    env.pop(name, None)
folder = os.path.join(work, "build", "test")


def build(*options):
    """Runs scripts/build on the folder; returns the options cmake was given (None when it was
    not started) and whether ninja was."""
    if os.path.exists(calls):
        os.remove(calls)
    r = subprocess.run([script, folder, *options], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"scripts/build {' '.join(options)} failed:\n{r.stdout}{r.stderr}")
    with open(calls) as f:
        lines = [line.split("\x1f")[:-1] for line in f.read().splitlines()]
    configured = [line[7:] for line in lines if line[0] == "cmake"]
    assert all(line[1:6] == ["-S", top, "-B", folder, "-G"] for line in lines
               if line[0] == "cmake"), lines
    ran_ninja = any(line == ["ninja", "-C", folder] for line in lines)
    return (configured[0] if configured else None), len(configured), ran_ninja


release = ["-DCMAKE_BUILD_TYPE=Release", "-DKQ_BENCH=ON"]
changed = ["-DCMAKE_BUILD_TYPE=Release", "-DKQ_BENCH=OFF"]
# (what is done, options given, options cmake must get or None for no configure)
steps = [
    ("a new folder", release, release),
    ("the same options again", release, None),
    ("no options", [], None),
    ("a changed option", changed, changed),
    ("the changed options again", changed, None),
    ("back to the first options", release, release),
]
failures = []
try:
    for what, given, expected in steps:
        options, count, ran_ninja = build(*given)
        if options != expected or count > 1:
            failures.append(f"{what}: cmake was given {options} ({count} times), expected {expected}")
        if not ran_ninja:
            failures.append(f"{what}: ninja did not build")
    # A folder whose build.ninja is gone (an interrupted configure) is configured again.
    os.remove(os.path.join(folder, "build.ninja"))
    options, _, _ = build(*release)
    if options != release:
        failures.append(f"a folder without build.ninja: cmake was given {options}")
finally:
    subprocess.run(["rm", "-rf", work])

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
