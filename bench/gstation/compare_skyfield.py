#!/usr/bin/python3
"""Compares gstation's passes with Skyfield's (SGP4) for the same sets, station and window.

Runs both, matches passes of one satellite that overlap in time, and prints how many of
Skyfield's passes above --report-el gstation found, the AOS/LOS/TCA differences and the
run times. Example (the benchmark's job):

  bench/gstation/compare_skyfield.py --gstation BUILD/bin/gstation \
      --tle ../shared/data/satellites-2018.tle --first 100 --from 2018-01-21T00:00:00Z --days 7
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from datetime import datetime

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "..", "gstation", "prediction", "tests", "skyfield_passes.py")


def iso(t):
    return datetime.fromisoformat(t.replace("Z", "+00:00")).timestamp()


def first_sets(path, count):
    """The first `count` sets of a file, written to a temporary file."""
    lines = [l.rstrip("\n") for l in open(path)]
    out, sets = [], 0
    for i, l in enumerate(lines):
        if l.startswith("1 ") and i + 1 < len(lines) and lines[i + 1].startswith("2 "):
            if sets == count:
                break
            name = lines[i - 1] if i > 0 and not lines[i - 1].startswith("2 ") else ""
            out += [name, l, lines[i + 1]] if name else [l, lines[i + 1]]
            sets += 1
    f = tempfile.NamedTemporaryFile("w", suffix=".tle", delete=False)
    f.write("\n".join(out) + "\n")
    f.close()
    return f.name


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gstation", required=True)
    p.add_argument("--tle", required=True)
    p.add_argument("--first", type=int, default=0)
    p.add_argument("--station", default="52,4.5,10")
    p.add_argument("--from", dest="start", required=True)
    p.add_argument("--days", type=float, default=1.0)
    p.add_argument("--report-el", type=float, default=1.0,
                   help="count Skyfield's passes whose maximum reaches this")
    p.add_argument("--threads", default="")
    p.add_argument("--worst", type=int, default=0, help="list the N largest AOS differences")
    a = p.parse_args()

    tle = first_sets(a.tle, a.first) if a.first else a.tle
    common = ["--tle", tle, "--station", a.station, "--days", str(a.days)]
    ref = json.loads(subprocess.check_output(
        [sys.executable, REFERENCE, "--from", a.start] + common))
    cmd = [a.gstation, "passes", "--from", a.start, "--json"] + common
    if a.threads:
        cmd += ["--threads", a.threads]
    began = time.perf_counter()
    ours = json.loads(subprocess.check_output(cmd))
    ours_seconds = time.perf_counter() - began

    mine = {}
    for q in ours["passes"]:
        mine.setdefault(q["catalog"], []).append(q)
    wanted = [r for r in ref["passes"] if r["max_elevation"] >= a.report_el]
    missed, daos, dlos, dtca, dmax, worst = [], [], [], [], [], []
    for r in wanted:
        match = None
        for q in mine.get(r["catalog"], []):
            if iso(q["aos"]) <= r["los"] and iso(q["los"]) >= r["aos"]:
                match = q
                break
        if match is None:
            missed.append(r)
            continue
        if not match["rises_before_window"]:
            daos.append(iso(match["aos"]) - r["aos"])
            worst.append((abs(daos[-1]), r, match))
        if not match["sets_after_window"]:
            dlos.append(iso(match["los"]) - r["los"])
        dtca.append(iso(match["tca"]) - r["tca"])
        dmax.append(match["max_elevation"] - r["max_elevation"])

    extra = []
    for q in ours["passes"]:
        if not any(r["catalog"] == q["catalog"] and iso(q["aos"]) <= r["los"]
                   and iso(q["los"]) >= r["aos"] for r in ref["passes"]):
            extra.append(q)
    cut = sum(1 for q in extra if q["rises_before_window"] or q["sets_after_window"])
    top = max((q["max_elevation"] for q in extra
               if not (q["rises_before_window"] or q["sets_after_window"])), default=None)
    print(f"gstation passes without a Skyfield match: {len(extra)} ({cut} cut by the window"
          + (f"; highest maximum of the others {top:.2f} deg)" if top is not None else ")"))

    def stats(name, xs):
        if not xs:
            return f"{name}: -"
        xs = sorted(abs(x) for x in xs)
        return (f"{name}: median {xs[len(xs) // 2]:.1f}, 95% {xs[int(0.95 * (len(xs) - 1))]:.1f},"
                f" max {xs[-1]:.1f}")

    print(f"Skyfield: {len(ref['passes'])} passes in {ref['seconds']:.2f} s; "
          f"{len(wanted)} with a maximum of {a.report_el} deg or more")
    print(f"gstation: {len(ours['passes'])} passes in {ours_seconds:.3f} s (whole program run)")
    print(f"found {len(wanted) - len(missed)} of {len(wanted)}; missed {len(missed)}")
    for r in missed[:20]:
        print(f"  missed {r['name']} ({r['catalog']}) max {r['max_elevation']:.2f} at "
              f"{datetime.utcfromtimestamp(r['tca']).isoformat()}Z")
    for d, r, q in sorted(worst, key=lambda w: -w[0])[:a.worst]:
        print(f"  AOS differs by {d:.1f} s: {r['name']} ({r['catalog']}) max "
              f"{r['max_elevation']:.1f} deg, duration {r['los'] - r['aos']:.0f} s")
    print(stats("|AOS difference| s", daos))
    print(stats("|LOS difference| s", dlos))
    print(stats("|TCA difference| s", dtca))
    print(stats("|max elevation difference| deg", dmax))


if __name__ == "__main__":
    main()
