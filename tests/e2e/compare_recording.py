#!/usr/bin/env python3
"""Compares what our network reader made of a recorded printer with the
conclusions another project drew from the same recording.

Usage: tests/e2e/compare_recording.py NAME RECORD_HEX RECORDING.snmprec EXPECTED.json

RECORD_HEX is the 108-byte record that the module filled (216 hex digits,
as qvnet_read prints it). The recording tells which supplies and trays
report both a level and a capacity; those are compared, in percent (one
point of rounding allowed), with the "printer-supplies" of EXPECTED.json,
and hrDeviceStatus and hrPrinterDetectedErrorState with its
"state-sensors". Prints one line and exits 0 when everything compared
matched, 1 when something did not, 2 on bad input. Standard library only.
"""
import json
import sys

SUPPLIES = "1.3.6.1.2.1.43.11.1.1"
INPUTS = "1.3.6.1.2.1.43.8.2.1"
MAX_SUPPLIES, MAX_TRAYS = 8, 4
SOME_REMAINING, UNKNOWN = 0xFE, 0xFF
CODES = {
    0x80: "offline", 0x84: "cover open", 0x85: "paper jam", 0x86: "out of paper",
    0x87: "out of toner or ink", 0x88: "supply or tray missing", 0x89: "output tray full",
    0x8F: "down", 0x13: "service requested", 0x12: "output tray nearly full",
    0x11: "paper low", 0x10: "toner or ink low", 0x1F: "warning", 0x02: "warming up",
    0x01: "printing", 0x00: "ready",
}


def recording_columns(path, table):
    """{column: {(device, row): integer}} of one table of the recording."""
    columns = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("|", 2)
            if len(parts) != 3 or not parts[0].startswith(table + "."):
                continue
            rest = parts[0][len(table) + 1:].split(".")
            if len(rest) != 3 or parts[1] not in ("2", "65", "66"):
                continue
            try:
                column, device, row = (int(x) for x in rest)
                value = int(parts[2])
            except ValueError:
                continue
            columns.setdefault(column, {})[(device, row)] = value
    return columns


def oracle_levels(expected, oid_prefix):
    """{(device, row): percent} of the oracle for one table."""
    levels = {}
    for s in expected.get("printer-supplies", []):
        oid = s.get("supply_oid", "").lstrip(".")
        if not oid.startswith(oid_prefix + "."):
            continue
        device, row = (int(x) for x in oid.split(".")[-2:])
        levels[(device, row)] = s.get("supply_current")
    return levels


def first_error_bit(octets):
    """The oracle's form of an error state: 1 + the first bit set, 0 when none."""
    for bit in range(8 * len(octets)):
        if octets[bit // 8] & (0x80 >> (bit % 8)):
            return bit + 1
    return 0


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    name, hex_record, recording, expected_path = sys.argv[1:]
    try:
        record = bytes.fromhex(hex_record)
        with open(expected_path, encoding="utf-8") as f:
            expected = json.load(f)
    except (ValueError, OSError) as e:
        print(f"{name}: cannot compare ({e})")
        return 2
    if len(record) != 108 or record[0:2] != b"qv":
        print(f"{name}: the record is not one of ours: {hex_record[:24]}...")
        return 1
    code = record[9]
    problems = []

    # Supplies: the record keeps the toners and inks first, then what is low
    # or empty, then the rest, so each slot is matched with a row of the
    # recording not yet matched, of its type (any, when the recording gives
    # none), whose level it shows when the row gives a level and a capacity.
    columns = recording_columns(recording, SUPPLIES)
    rows = sorted(columns.get(9, {}))
    oracle = oracle_levels(expected, SUPPLIES + ".9")
    count = min(record[15], MAX_SUPPLIES)
    compared = matched = 0
    unmatched = list(rows)

    def comparable(key):
        level, capacity = columns[9][key], columns.get(8, {}).get(key)
        return capacity is not None and capacity > 0 and level >= 0 and key in oracle

    for k in range(count):
        ours = record[24 + 4 * k + 2]
        our_type = record[24 + 4 * k]
        of_type = [key for key in unmatched
                   if columns.get(5, {}).get(key) in (None, our_type)]
        if not of_type:
            problems.append(f"slot {k} has type {our_type}, no such supply in the recording")
            continue
        # A row whose level the slot shows first, then one that gives none.
        fits = [key for key in of_type
                if comparable(key) and ours <= 100 and abs(ours - oracle[key]) <= 1]
        fits += [key for key in of_type if not comparable(key)]
        key = fits[0] if fits else of_type[0]
        unmatched.remove(key)
        if not comparable(key):
            continue
        compared += 1
        if fits:
            matched += 1
        else:
            problems.append(f"supply {key[1]} {ours if ours <= 100 else hex(ours)} % "
                            f"(expected {oracle[key]} %)")
    if count < min(len(rows), MAX_SUPPLIES):
        problems.append(f"{count} supplies of {len(rows)} in the record")
    supplies = f"supplies {matched}/{compared} matched ({count} of {len(rows)} in the record)"

    # Trays, the same way.
    columns = recording_columns(recording, INPUTS)
    rows = sorted(columns.get(10, {}))
    oracle = oracle_levels(expected, INPUTS + ".10")
    trays = min(record[16], MAX_TRAYS)
    tray_compared = tray_matched = 0
    for k, key in enumerate(rows[:trays]):
        level, capacity = columns[10][key], columns.get(9, {}).get(key)
        if capacity is None or capacity <= 0 or level < 0 or key not in oracle:
            continue
        ours = record[56 + 4 * k]
        if record[56 + 4 * k + 1] & 0x01:  # empty
            ours = 0
        tray_compared += 1
        if ours <= 100 and abs(ours - oracle[key]) <= 1:
            tray_matched += 1
        else:
            problems.append(f"tray {key[1]} {ours if ours <= 100 else hex(ours)} % "
                            f"(expected {oracle[key]} %)")

    # Device status and error state.
    states = []
    for sensor in expected.get("state-sensors", []):
        kind, value = sensor.get("sensor_type"), sensor.get("sensor_current")
        if kind == "hrDeviceStatus":
            ours = record[10]
            states.append(f"device status {ours}/{value}")
        elif kind == "hrPrinterDetectedErrorState":
            ours = first_error_bit(record[12:12 + min(record[14], 2)])
            states.append(f"error state {ours}/{value}")
        else:
            continue
        if ours != value:
            problems.append(f"{kind} {ours} (expected {value})")

    line = (f"{name}: code 0x{code:02X} ({CODES.get(code, '?')}), {supplies}, "
            f"trays {tray_matched}/{tray_compared} matched, "
            f"{', '.join(states) if states else 'no states in the oracle'}")
    if problems:
        print(line + ": MISMATCH " + "; ".join(problems))
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
