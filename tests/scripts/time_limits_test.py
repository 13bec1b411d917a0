#!/usr/bin/env python3
"""Every test of the suite has a time limit of its own: one without waits for ever when what it
runs hangs, and with it the whole suite. Reads the tests and their properties as CTest lists them
in the build folder."""
import json
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True,
                         text=True, check=True)
tests = json.loads(listing.stdout)["tests"]
unlimited = []
for test in tests:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits or float(limits[0]) <= 0:
        unlimited.append(test["name"])
for name in unlimited:
    print(f"FAILED: {name} has no time limit (set_tests_properties(... TIMEOUT seconds))")
print(f"{len(tests) - len(unlimited)} passed, {len(unlimited)} failed")
sys.exit(1 if unlimited or not tests else 0)
