#!/usr/bin/env python3
"""The tree declares nothing it does not define; in a small tree, a free function and a member
declared with no definition each make scripts/check-declarations fail, and their definitions (in a
body, or as `= default` out of the class) make it pass."""
import os
import shutil
import subprocess
import sys
import tempfile

top = os.path.abspath(sys.argv[1])
script = os.path.join(top, "scripts", "check-declarations")


def run(tree):
    r = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    return r.returncode, r.stdout


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


failures = []
code, out = run(top)
if code != 0:
    failures.append("the tree:\n" + out)

work = tempfile.mkdtemp()
try:
    os.makedirs(os.path.join(work, "tools"))
    header = os.path.join(work, "src", "core", "thing.h")
    source = os.path.join(work, "src", "core", "thing.cpp")
    write(header, "#pragma once\nint Lonely(int value);\nclass CThing {\npublic:\n    CThing();\n"
                  "    void Run();\n    CThing(const CThing&) = delete;\n    virtual void Hook() = 0;\n};\n")
    write(source, '#include "core/thing.h"\nCThing::CThing() = default;\n')
    code, out = run(work)
    for name in ("Lonely", "CThing::Run"):
        if code == 0 or name + " is declared but defined nowhere" not in out:
            failures.append(f"{name} without a definition passed:\n{out}")
    if "CThing::CThing is declared" in out:
        failures.append("a constructor defined as = default was taken as missing:\n" + out)
    write(source, '#include "core/thing.h"\nCThing::CThing() = default;\n'
                  "int Lonely(int value) {\n    return value;\n}\nvoid CThing::Run() {}\n")
    code, out = run(work)
    if code != 0:
        failures.append("the defined tree failed:\n" + out)
finally:
    shutil.rmtree(work)

for failure in failures:
    print(failure)
print(f"{len(failures)} failed" if failures else "check-declarations test: passed")
sys.exit(1 if failures else 0)
