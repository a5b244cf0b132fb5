#!/usr/bin/env python3
"""The whole-catalogue run: a generated catalogue of 30,000 sets, 7 days, one station, two
cores, CSV streamed to /dev/null. Prints wall time and peak memory (maximum resident set)
of each run, then their medians. Run from the build folder's bin/ or give it:

  catalogue_run.py [BIN_DIR] [RUNS] [extra gstation options...]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "."
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
extra = sys.argv[3:]

with tempfile.TemporaryDirectory() as tmp:
    catalogue = os.path.join(tmp, "catalogue-30000.tle")
    with open(catalogue, "w") as out:
        subprocess.run([os.path.join(bin_dir, "gstation_generate_catalogue"), "30000"],
                       stdout=out, check=True)
    command = ["taskset", "-c", "0,1", os.path.join(bin_dir, "gstation"), "passes",
               "--elements", catalogue, "--from", "2018-01-21T00:00:00Z", "--days", "7",
               "--threads", "2", "--csv"] + extra
    walls, peaks = [], []
    for _ in range(runs):
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:
            fd = os.open(os.devnull, os.O_WRONLY)
            os.dup2(fd, 1)
            os.execvp(command[0], command)
        _, status, usage = os.wait4(pid, 0)
        walls.append(time.monotonic() - start)
        peaks.append(usage.ru_maxrss / 1024)  # KiB to MiB
        print(f"wall {walls[-1]:.2f} s  peak {peaks[-1]:.0f} MiB  status {status}")
    print(f"median wall {statistics.median(walls):.2f} s, peak {statistics.median(peaks):.0f} MiB")
