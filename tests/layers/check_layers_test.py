#!/usr/bin/env python3
"""The tree's layers hold; a planted upward include, an undeclared one, a DEPS entry nothing
includes, a README table out of date, a tools library including a header it does not name, a test
folder whose program does not link its library, a glob with CONFIGURE_DEPENDS, a header that only
a test reaches without saying so (also when a source with no header of its own includes it beside
a header the game reaches) and one that says no program reaches it though the game does, a header
no program reaches that README's layout table or its section "What the system does not do yet"
leaves out, README naming as unreached a header that a program reaches, a header on the
check's list of those a program includes without running their work that README leaves out or whose
opening comment is silent, a header on that list that no program includes, a header that nothing
includes (even one README names) or that only an include of its bare name from a folder with a
header of that name of its own reaches, and a sanitizer's suppressions path unquoted in a test's
environment, the demo data's step or a script each make scripts/check-layers fail; a header no
program reaches that says so and that README names in both places passes, also when a test
includes it by its bare name through an include folder its CMake file names."""
import os
import shutil
import subprocess
import sys
import tempfile

top = os.path.abspath(sys.argv[1])


def run(tree):
    """The tree's own check on the tree (a plant may change the check's list)."""
    script = os.path.join(tree, "scripts", "check-layers")
    r = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    return r.returncode, r.stdout


def copy_tree():
    work = tempfile.mkdtemp(prefix="kq-layers-")
    for folder in ("src", "tools", "tests", "demo", "bench", "fuzz", "cmake", "scripts"):
        shutil.copytree(os.path.join(top, folder), os.path.join(work, folder),
                        ignore=shutil.ignore_patterns("*.o", "reference"))
    shutil.copy(os.path.join(top, "README.md"), work)
    return work


# Every plant goes into one copy of the tree and is taken out again after its check: the files a
# plant writes are kept here as they were (None: the plant made it). A copy per plant wrote and
# removed the whole tree two dozen times, which under a loaded machine's disk took minutes.
touched = {}


def keep(path):
    if path not in touched:
        if os.path.exists(path):
            with open(path, "rb") as f:
                touched[path] = f.read()
        else:
            touched[path] = None


def take_out_plant():
    for path, data in touched.items():
        if data is None:
            os.remove(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    touched.clear()


def append(path, text):
    keep(path)
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def write(path, text):
    keep(path)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def plant_unreached_header(w):
    """A core header with its source, included only by a test program."""
    write(os.path.join(w, "src/core/idle_counter.h"),
          "// Counts the frames without input.\n#pragma once\n\nint CountIdleFrames();\n")
    write(os.path.join(w, "src/core/idle_counter.cpp"),
          '#include "core/idle_counter.h"\n\nint CountIdleFrames() { return 0; }\n')
    write(os.path.join(w, "tests/core/idle_counter_test.cpp"),
          '#include "core/idle_counter.h"\n')


def plant_vector_twin(w):
    """A core header with its source and a vector variant that has no header of its own: the
    variant includes the header, which includes a header the game reaches. Only a test includes
    the new header."""
    plant_unreached_header(w)
    replace(os.path.join(w, "src/core/idle_counter.h"), "#pragma once\n",
            '#pragma once\n\n#include "core/report.h"\n\nint CountIdleFramesSse2();\n')
    write(os.path.join(w, "src/core/idle_counter_sse2.cpp"),
          '#include "core/idle_counter.h"\n\nint CountIdleFramesSse2() { return 0; }\n')


def plant_said_unreached_header(w, included=True):
    """A core header that says no program reaches it, named as unreached in both places of
    README; a test includes it (or, with included false, nothing does)."""
    write(os.path.join(w, "src/core/idle_counter.h"),
          "// Counts the frames without input. Nothing in the programs uses it yet.\n#pragma once\n\n"
          "int CountIdleFrames();\n")
    write(os.path.join(w, "src/core/idle_counter.cpp"),
          '#include "core/idle_counter.h"\n\nint CountIdleFrames() { return 0; }\n')
    if included:
        write(os.path.join(w, "tests/core/idle_counter_test.cpp"), '#include "core/idle_counter.h"\n')
    name_in_row(w, "src/core/", "the idle counter (`idle_counter.h`)")
    name_in_section(w, "the idle counter (`src/core/idle_counter.h`)")


def plant_bare_include(w, through_folder):
    """The said-unreached core header that a test includes by its bare name: from a test folder
    with a header of that name of its own, or (through_folder) with src/core named as an include
    folder of the test's program."""
    plant_said_unreached_header(w, included=False)
    write(os.path.join(w, "tests/core/idle_counter_test.cpp"), '#include "idle_counter.h"\n')
    if through_folder:
        append(os.path.join(w, "tests/core/CMakeLists.txt"),
               "\ntarget_include_directories(core_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/core)\n")
    else:
        write(os.path.join(w, "tests/core/idle_counter.h"), "#pragma once\n")


def name_in_row(w, folder, words):
    """words put first into the list of the layout row of folder that no program reaches."""
    path = os.path.join(w, "README.md")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    row = [i for i, line in enumerate(lines)
           if line.startswith(f"| `{folder}` |") and "not reached by the programs yet" in line]
    assert len(row) == 1, folder
    head, tail = lines[row[0]].split("not reached by the programs yet", 1)
    lines[row[0]] = head + "not reached by the programs yet " + words + "," + tail
    write(path, "\n".join(lines))


def name_in_section(w, words):
    """A line of words first in README's section "What the system does not do yet"."""
    heading = "## What the system does not do yet\n"
    replace(os.path.join(w, "README.md"), heading, heading + "\n- " + words + "\n")


def list_as_not_run(w, header):
    """header put on the check's list of headers a program includes without running their work."""
    replace(os.path.join(w, "scripts/check-layers"), "INCLUDED_NOT_RUN = {\n",
            f'INCLUDED_NOT_RUN = {{\n    "{header}": "planted",\n')


def replace(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, (path, old)
    write(path, text.replace(old, new, 1))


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
    ("a tools library including a library it does not name (kq_tools reaching the sound)",
     lambda w: append(os.path.join(w, "tools/formats/paf_writer.cpp"), '\n#include "sound/system_se.h"\n'),
     "tools/formats/paf_writer.cpp: includes sound/system_se.h of kq_sound, which is not in kq_tools's DEPS"),
    ("a test program that does not link its folder's library (a core test on the kernel alone)",
     lambda w: replace(os.path.join(w, "tests/core/CMakeLists.txt"), "DEPS kq_core", "DEPS kq_platform_kernel"),
     "tests/core/CMakeLists.txt: core_tests does not link kq_core"),
    ("a test program of a subfolder linking only what lies below its library (periphery without app)",
     lambda w: replace(os.path.join(w, "tests/app/periphery/CMakeLists.txt"), "set(kq_periphery_deps kq_app ", "set(kq_periphery_deps "),
     "tests/app/periphery/CMakeLists.txt: periphery_tests does not link kq_app"),
    ("a glob that starts CMake on every build",
     lambda w: replace(os.path.join(w, "src/platform/d3d9/CMakeLists.txt"), "kq_glob(d3d9_sources", "file(GLOB d3d9_sources CONFIGURE_DEPENDS"),
     "src/platform/d3d9/CMakeLists.txt:9: a glob with CONFIGURE_DEPENDS"),
    ("a library header that only a test reaches, its opening comment silent about it",
     plant_unreached_header,
     "src/core/idle_counter.h: no program reaches it"),
    ("a header that only a test reaches, implemented also by a source with no header of its own "
     "that reaches a header the game includes",
     plant_vector_twin,
     "src/core/idle_counter.h: no program reaches it"),
    ("a header saying no program reaches it, included by the game's main source",
     lambda w: append(os.path.join(w, "src/app/app_main.cpp"), '\n#include "games/quiz_scale_object.h"\n'),
     ["src/games/quiz_scale_object.h: its opening comment says no program reaches it, but src/",
      "README.md, layout table, src/games/: names `quiz_scale_object.h` as unreached, but ",
      "README.md, What the system does not do yet, src/games/: names `quiz_scale_object.h` as "
      "unreached, but "]),
    ("a header no program reaches, which says so, but README names it nowhere",
     lambda w: (plant_unreached_header(w),
                replace(os.path.join(w, "src/core/idle_counter.h"), "// Counts the frames without input.",
                        "// Counts the frames without input. Nothing in the programs uses it yet.")),
     ["README.md, layout table, src/core/: does not name as unreached `src/core/idle_counter.h`",
      "README.md, What the system does not do yet, src/core/: does not name as unreached "
      "`src/core/idle_counter.h`"]),
    ("a header no program reaches, named in README's section but not in its folder's row",
     lambda w: (plant_said_unreached_header(w),
                replace(os.path.join(w, "README.md"), " the idle counter (`idle_counter.h`),", "")),
     "README.md, layout table, src/core/: does not name as unreached `src/core/idle_counter.h`"),
    ("README's layout row naming as unreached a header the game reaches",
     lambda w: name_in_row(w, "src/core/", "the report (`report.h`)"),
     "README.md, layout table, src/core/: names `report.h` as unreached, but "),
    ("README's section naming as unreached a header the game reaches",
     lambda w: name_in_section(w, "the report (`src/core/report.h`)"),
     "README.md, What the system does not do yet, src/core/: names `src/core/report.h` as "
     "unreached, but "),
    ("a header the game includes, put on the list of those whose work no program runs, which "
     "neither its opening comment nor README says",
     lambda w: list_as_not_run(w, "src/core/report.h"),
     ["src/core/report.h: a program includes it (planted), but no program runs what it is for",
      "README.md, layout table, src/core/: does not name as unreached `src/core/report.h`",
      "README.md, What the system does not do yet, src/core/: does not name as unreached "
      "`src/core/report.h`"]),
    ("a header of that list that README's row of its folder leaves out",
     lambda w: replace(os.path.join(w, "README.md"), " with its ACM stream (`acm_stream.h`;", " (;"),
     "README.md, layout table, src/sound/: does not name as unreached `src/sound/acm_stream.h`"),
    ("a header on that list that no program includes",
     lambda w: list_as_not_run(w, "src/games/quiz_scale_object.h"),
     "scripts/check-layers: INCLUDED_NOT_RUN names src/games/quiz_scale_object.h, but no program "
     "includes it"),
    ("README naming an unreached header by a name that is no header of its folder",
     lambda w: name_in_row(w, "src/core/", "the idle counter (`idle_counter.h`)"),
     "README.md, layout table, src/core/: `idle_counter.h` is no library header there"),
    ("a header nothing includes, not even a test, though it says so and README names it",
     lambda w: plant_said_unreached_header(w, included=False),
     "src/core/idle_counter.h: nothing includes it, not even a test"),
    ("a header that only an include of its bare name, beside a test's own header of that name, "
     "names",
     lambda w: plant_bare_include(w, through_folder=False),
     "src/core/idle_counter.h: nothing includes it, not even a test"),
    ("a leak suppressions path unquoted in every test's environment",
     lambda w: replace(os.path.join(w, "cmake/KqTargets.cmake"), 'suppressions=\\"${PROJECT_SOURCE_DIR}/tests/lsan.supp\\"',
                       "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"),
     "cmake/KqTargets.cmake:"),
    ("a leak suppressions path unquoted in the demo data's step",
     lambda w: replace(os.path.join(w, "demo/CMakeLists.txt"), 'suppressions=\\"${PROJECT_SOURCE_DIR}/tests/lsan.supp\\"',
                       "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"),
     "demo/CMakeLists.txt:"),
    ("a race suppressions path unquoted in scripts/tsan",
     lambda w: replace(os.path.join(w, "scripts/tsan"), 'suppressions=\\"$top/tests/tsan.supp\\"',
                       "suppressions=$top/tests/tsan.supp"),
     "scripts/tsan:"),
    ("README's table out of date",
     lambda w: replace(os.path.join(w, "README.md"), "| `src/ui/` | `kq_ui` | graphics,", "| `src/ui/` | `kq_ui` | text, graphics,"),
     "README.md: the layer table differs"),
]
work = copy_tree()
try:
    for what, plant, expected in plants:
        try:
            plant(work)
            code, out = run(work)
            wanted = [expected] if isinstance(expected, str) else expected
            if code == 0 or any(e not in out for e in wanted):
                failures.append(f"{what}: not caught\n{out}")
        finally:
            take_out_plant()

    # What the check must let pass.
    holds = [
        ("a header no program reaches that says so, named in both places of README, a test including it",
         plant_said_unreached_header),
        ("the same header included by its bare name through an include folder of the test's program",
         lambda w: plant_bare_include(w, through_folder=True)),
    ]
    for what, plant in holds:
        try:
            plant(work)
            code, out = run(work)
            if code != 0:
                failures.append(f"{what}: taken for a fault\n{out}")
        finally:
            take_out_plant()
finally:
    shutil.rmtree(work)

for f in failures:
    print("FAILED:", f)
print(f"{len(plants) + len(holds) + 1 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
