#!/usr/bin/env python3
"""The tree's layers hold; a planted upward include, an undeclared one, a DEPS entry nothing
includes and a README table out of date each make scripts/check-layers fail."""
import os
import shutil
import subprocess
import sys
import tempfile

top = os.path.abspath(sys.argv[1])
script = os.path.join(top, "scripts", "check-layers")


def run(tree):
    r = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    return r.returncode, r.stdout


def copy_tree():
    work = tempfile.mkdtemp()
    shutil.copytree(os.path.join(top, "src"), os.path.join(work, "src"),
                    ignore=shutil.ignore_patterns("*.o"))
    shutil.copy(os.path.join(top, "README.md"), work)
    return work


def append(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def replace(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


failures = []
code, out = run(top)
if code != 0:
    failures.append("the tree itself:\n" + out)

plants = [
    ("an upward include (kernel reaching core)",
     lambda w: append(os.path.join(w, "src/platform/kernel/clock.h"), '\n#include "core/task_controller.h"\n'),
     "src/platform/kernel/clock.h: includes core/task_controller.h"),
    ("a downward include missing from DEPS (image from ui)",
     lambda w: append(os.path.join(w, "src/ui/ui_item.h"), '\n#include "image/gaf4_format.h"\n'),
     "not in kq_ui's DEPS"),
    ("a DEPS entry nothing includes",
     lambda w: replace(os.path.join(w, "src/ui/CMakeLists.txt"), "kq_data", "kq_image kq_data"),
     "kq_ui names kq_image in its DEPS but includes nothing of it"),
    ("README's table out of date",
     lambda w: replace(os.path.join(w, "README.md"), "| `src/ui/` | `kq_ui` | graphics,", "| `src/ui/` | `kq_ui` | text, graphics,"),
     "README.md: the layer table differs"),
]
for what, plant, expected in plants:
    work = copy_tree()
    try:
        plant(work)
        code, out = run(work)
        if code == 0 or expected not in out:
            failures.append(f"{what}: not caught\n{out}")
    finally:
        shutil.rmtree(work)

for f in failures:
    print("FAILED:", f)
print(f"{len(plants) + 1 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
