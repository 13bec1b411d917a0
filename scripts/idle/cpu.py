#!/usr/bin/env python3
"""CPU use of a process and of each of its threads over a span: cpu.py PID [SECONDS]."""
import os, sys, time

def stat(path):
    with open(path) as f:
        text = f.read()
    name = text[text.index('(') + 1:text.rindex(')')]
    rest = text[text.rindex(')') + 2:].split()
    return name, int(rest[11]) + int(rest[12])  # utime + stime

def threads(pid):
    out = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            out[tid] = stat(f'/proc/{pid}/task/{tid}/stat')
        except OSError:
            pass
    return out

pid = int(sys.argv[1])
span = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
hz = os.sysconf('SC_CLK_TCK')
_, p0 = stat(f'/proc/{pid}/stat')
t0 = threads(pid)
w0 = time.monotonic()
time.sleep(span)
_, p1 = stat(f'/proc/{pid}/stat')
t1 = threads(pid)
wall = time.monotonic() - w0
print(f'process: {100.0 * (p1 - p0) / hz / wall:.2f} % of a core over {wall:.1f} s')
rows = []
for tid, (name, ticks) in t1.items():
    before = t0.get(tid, (name, 0))[1]
    rows.append((ticks - before, tid, name))
for ticks, tid, name in sorted(rows, reverse=True):
    if ticks > 0:
        print(f'  {tid:>8} {name:<16} {100.0 * ticks / hz / wall:6.2f} %')
