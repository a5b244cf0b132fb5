#!/usr/bin/python3
"""Reference passes from Skyfield (SGP4) for the same sets, station and window as gstation.

Prints JSON: {"seconds": run time, "passes": [{"catalog", "name", "aos", "tca", "los",
"max_elevation"}]} with times as Unix seconds (UTC). Needs no network: SGP4 works from the
element lines and the time scale is Skyfield's built-in one.
"""
import argparse
import json
import time
from datetime import datetime, timezone

from skyfield.api import EarthSatellite, load, wgs84


def read_sets(path, first, catalogs):
    lines = [l.rstrip() for l in open(path, encoding="ascii", errors="replace")]
    sets, name = [], ""
    i = 0
    while i < len(lines):
        l = lines[i]
        if l.startswith("1 ") and i + 1 < len(lines) and lines[i + 1].startswith("2 "):
            sets.append((name, l, lines[i + 1]))
            name = ""
            i += 2
            continue
        if l and not l.startswith("#"):
            name = l.strip()
        i += 1
    if catalogs:
        sets = [s for s in sets if int(s[1][2:7]) in catalogs]
    return sets[:first] if first else sets


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tle", required=True)
    p.add_argument("--first", type=int, default=0, help="only the first N sets")
    p.add_argument("--catalog", type=int, action="append", default=[])
    p.add_argument("--station", default="52,4.5,10")
    p.add_argument("--from", dest="start", required=True, help="ISO-8601 UTC")
    p.add_argument("--days", type=float, default=1.0)
    p.add_argument("--min-el", type=float, default=0.0)
    a = p.parse_args()

    lat, lon, *h = (float(x) for x in a.station.split(","))
    station = wgs84.latlon(lat, lon, elevation_m=h[0] if h else 0.0)
    ts = load.timescale(builtin=True)
    start = datetime.fromisoformat(a.start.replace("Z", "+00:00")).replace(tzinfo=timezone.utc)
    t0 = ts.from_datetime(start)
    t1 = ts.tt_jd(t0.tt + a.days)

    began = time.perf_counter()
    passes = []
    for name, l1, l2 in read_sets(a.tle, a.first, set(a.catalog)):
        sat = EarthSatellite(l1, l2, name, ts)
        times, events = sat.find_events(station, t0, t1, altitude_degrees=0.0)
        current = None
        for t, e in zip(times, events):
            if e == 0:
                current = {"aos": t, "tca": None, "max": -90.0}
            elif e == 1 and current is not None:
                alt = (sat - station).at(t).altaz()[0].degrees
                if alt > current["max"]:
                    current["tca"], current["max"] = t, alt
            elif e == 2 and current is not None:
                if current["tca"] is not None and current["max"] >= a.min_el:
                    passes.append({
                        "catalog": sat.model.satnum, "name": name,
                        "aos": current["aos"].utc_datetime().timestamp(),
                        "tca": current["tca"].utc_datetime().timestamp(),
                        "los": t.utc_datetime().timestamp(),
                        "max_elevation": current["max"],
                    })
                current = None
    seconds = time.perf_counter() - began
    print(json.dumps({"seconds": seconds, "passes": passes}))


if __name__ == "__main__":
    main()
