#!/usr/bin/env python3
"""Checks slidepack-selftest's golden jobs against the golden dumps: every dump in
tests/sliders/golden has a "golden:" job with the same record fields, every "golden:" job has a
dump, and the packet the Linux module gives for the job (written by slidepack_selftest_results)
is the dump's packet byte for byte, so the digests the self-test carries are those of the
golden packets and a job table or a player that fills the record wrongly is caught.
Usage: check_golden_jobs.py RESULTS-PROGRAM SELFTEST-JOBS-H GOLDEN-DIR WORK-DIR"""
import os
import re
import shutil
import subprocess
import sys

OPTIONS = {"--device": "device", "--range-mode": "range", "--white-point": 0, "--tone": 1,
           "--saturation": 2, "--black": 3, "--cyan": 4, "--magenta": 5, "--yellow": 6}


def jobs(header):
    pattern = re.compile(r'\{"([^"]+)", (-?\d+), (-?\d+), (-?\d+), \{([^}]*)\}\}')
    found = []
    with open(header, encoding="utf-8") as f:
        for match in pattern.finditer(f.read()):
            name, device, range_mode, aux, sliders = match.groups()
            found.append((name, (int(device), int(range_mode), int(aux),
                                 tuple(int(s) for s in sliders.split(",")))))
    return found


def golden(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    words = lines[0].removeprefix("# args: ").split()
    device, range_mode, sliders = 0, 0, [0] * 7
    for option, value in zip(words[::2], words[1::2]):
        where = OPTIONS[option]
        if where == "device":
            device = int(value)
        elif where == "range":
            range_mode = int(value)
        else:
            sliders[where] = int(value)
    packet = bytearray()
    for line in lines[1:]:
        if line.startswith("#") or not line.strip():
            continue
        *_, red, green, blue = line.split()
        packet += bytes((0, int(red), int(green), int(blue)))
    return (device, range_mode, 0, tuple(sliders)), bytes(packet)


def main():
    program, header, golden_dir, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run([program, work], check=True)
    table = jobs(header)
    failures = []
    matched = set()
    for name in sorted(os.listdir(golden_dir)):
        fields, packet = golden(os.path.join(golden_dir, name))
        indices = [i for i, (job, f) in enumerate(table) if job.startswith("golden:") and f == fields]
        if not indices:
            failures.append(f"{name}: no golden job plays {fields}")
            continue
        same = True
        for i in indices:
            matched.add(i)
            with open(os.path.join(work, f"job-{i}.bin"), "rb") as f:
                played = f.read()
            if played != packet:
                first = next((n for n in range(0, min(len(played), len(packet)), 4)
                              if played[n:n + 4] != packet[n:n + 4]), min(len(played), len(packet)))
                failures.append(f"{name}: job {i} \"{table[i][0]}\" gives {len(played)} bytes, "
                                f"the dump {len(packet)}, first differing at byte {first}")
                same = False
        if same:
            print(f"{name}: job {', '.join(map(str, indices))}, {len(packet)} bytes: the same packet")
    for i, (job, fields) in enumerate(table):
        if job.startswith("golden:") and i not in matched:
            failures.append(f"job {i} \"{job}\" {fields} matches no golden dump")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
