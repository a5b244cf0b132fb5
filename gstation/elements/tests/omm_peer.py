"""OMM records written and read by python-sgp4, the peer the element readers are tried on.

  omm_peer.py export SETS.tle OUTDIR   the sets as OUTDIR/sets.csv, sets.xml and sets.json
  omm_peer.py tle OMM.csv|OMM.xml      the two lines of each record, as python-sgp4 makes them
  omm_peer.py read OMM.csv|OMM.xml     python-sgp4 reads the file: catalog number and epoch per record
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET

from sgp4 import exporter, omm
from sgp4.api import Satrec


def read_tle(path):
    lines = [l.rstrip("\n") for l in open(path, encoding="latin-1")]
    name = ""
    for i, line in enumerate(lines):
        if line.startswith("1 ") and i + 1 < len(lines) and lines[i + 1].startswith("2 "):
            yield name, Satrec.twoline2rv(line, lines[i + 1])
            name = ""
        elif not line.startswith("2 ") and line.strip():
            name = line.strip()


def write_xml(records, path):
    ndm = ET.Element("ndm")
    for r in records:
        o = ET.SubElement(ndm, "omm", id="CCSDS_OMM_VERS", version="2.0")
        segment = ET.SubElement(ET.SubElement(o, "body"), "segment")
        groups = {
            "metadata": ["OBJECT_NAME", "OBJECT_ID", "CENTER_NAME", "REF_FRAME",
                         "TIME_SYSTEM", "MEAN_ELEMENT_THEORY"],
            "meanElements": ["EPOCH", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION",
                             "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY"],
            "tleParameters": ["EPHEMERIS_TYPE", "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
                              "ELEMENT_SET_NO", "REV_AT_EPOCH", "BSTAR", "MEAN_MOTION_DOT",
                              "MEAN_MOTION_DDOT"],
        }
        metadata = ET.SubElement(segment, "metadata")
        data = ET.SubElement(segment, "data")
        for group, keys in groups.items():
            parent = metadata if group == "metadata" else ET.SubElement(data, group)
            for key in keys:
                ET.SubElement(parent, key).text = str(r[key])
    ET.ElementTree(ndm).write(path, encoding="UTF-8", xml_declaration=True)


def export(tle, outdir):
    records = [exporter.export_omm(sat, name) for name, sat in read_tle(tle)]
    with open(f"{outdir}/sets.csv", "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(records[0].keys()))
        writer.writeheader()
        writer.writerows(records)
    with open(f"{outdir}/sets.json", "w") as f:
        json.dump(records, f, indent=1)
    write_xml(records, f"{outdir}/sets.xml")


def parsed(path):
    with open(path) as f:
        fields = list(omm.parse_xml(f) if path.endswith(".xml") else omm.parse_csv(f))
    for record in fields:
        sat = Satrec()
        omm.initialize(sat, record)
        yield sat


def main():
    if sys.argv[1] == "export":
        export(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "tle":
        for sat in parsed(sys.argv[2]):
            print("\n".join(exporter.export_tle(sat)))
    else:
        for sat in parsed(sys.argv[2]):
            print(sat.satnum, f"{sat.jdsatepoch + sat.jdsatepochF:.8f}")


main()
