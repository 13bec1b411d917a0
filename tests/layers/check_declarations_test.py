#!/usr/bin/env python3
"""The tree declares nothing it does not define; in a small tree, a free function and a member
declared with no definition each make scripts/check-declarations fail, and their definitions (in a
body, or as `= default` out of the class) make it pass. A definition of the same name elsewhere
does not stand for one: of a member of a class of the same name in another namespace, of a member
for a free function, or of another overload of a function or a member."""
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
    for name in ("Lonely(int)", "CThing::Run()"):
        if code == 0 or name + " is declared but defined nowhere" not in out:
            failures.append(f"{name} without a definition passed:\n{out}")
    if "CThing::CThing is declared" in out:
        failures.append("a constructor defined as = default was taken as missing:\n" + out)
    write(source, '#include "core/thing.h"\nCThing::CThing() = default;\n'
                  "int Lonely(int value) {\n    return value;\n}\nvoid CThing::Run() {}\n")
    code, out = run(work)
    if code != 0:
        failures.append("the defined tree failed:\n" + out)

    # Names defined elsewhere: each left undefined is named, each defined passes.
    write(header, "#pragma once\nnamespace one {\nclass CSame {\npublic:\n    void Run();\n};\n}\n"
                  "namespace two {\nclass CSame {\npublic:\n    void Run();\n"
                  "    void Set(int value);\n    void Set(const char* text);\n};\n}\n"
                  "int Pick(int value);\nint Pick(const char* text, int length);\nvoid Stop();\n"
                  "class CStopper {\npublic:\n    void Stop();\n};\n")
    defined = ('#include "core/thing.h"\nvoid one::CSame::Run() {}\n'
               "void two::CSame::Set(int) {}\nint Pick(int value) {\n    return value;\n}\n"
               "void CStopper::Stop() {}\n")
    write(source, defined)
    code, out = run(work)
    for name in ("two::CSame::Run()", "two::CSame::Set(const char *)",
                 "Pick(const char *, int)", "Stop()"):
        if code == 0 or name + " is declared but defined nowhere" not in out:
            failures.append(f"{name} without a definition passed:\n{out}")
    for name in ("one::CSame::Run", "two::CSame::Set(int)", "Pick(int)", "CStopper::Stop"):
        if name in out:
            failures.append(f"{name}, defined, was taken as missing:\n{out}")
    write(source, defined + "namespace two {\nvoid CSame::Run() {}\n"
                  "void CSame::Set(const char* label) {}\n}\n"
                  "int Pick(const char* name, int size) {\n    return size;\n}\nvoid Stop() {}\n")
    code, out = run(work)
    if code != 0:
        failures.append("the tree with every overload defined failed:\n" + out)
finally:
    shutil.rmtree(work)

for failure in failures:
    print(failure)
print(f"{len(failures)} failed" if failures else "check-declarations test: passed")
sys.exit(1 if failures else 0)
