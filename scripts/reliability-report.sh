#!/usr/bin/env bash
# Writes docs/RELIABILITY.md from the results of the last test run: the fault-matrix rows that
# the reliability tests wrote in build/default and build/sanitize, the figures of the simulator's
# hostile-client tests (build/default), the short (and, when it was run, the long) soak, the test counts of both ctest runs, and the fuzz run times and corpus
# sizes of scripts/fuzz-smoke.sh. Run it after scripts/test.sh (and scripts/soak.sh).
#   DEFAULT_BUILD, SANITIZE_BUILD, FUZZ_BUILD   where to look (default build/default, ...)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export DEFAULT_BUILD=${DEFAULT_BUILD:-$root/build/default}
export SANITIZE_BUILD=${SANITIZE_BUILD:-$root/build/sanitize}
export FUZZ_BUILD=${FUZZ_BUILD:-$root/build/fuzz}
export REPORT_TEMPLATE=$root/docs/reliability-template.md
export REPORT_OUT=$root/docs/RELIABILITY.md
python3 - <<'PY'
import glob, os, re

default, sanitize, fuzz = (os.environ[k] for k in ("DEFAULT_BUILD", "SANITIZE_BUILD", "FUZZ_BUILD"))

def read(path, missing="(not run)"):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return missing

def rows(build, kind):
    found = {}
    for path in sorted(glob.glob(os.path.join(build, "reliability-results", "fault-matrix", kind, "*.md"))):
        found[os.path.basename(path)] = read(path)
    return found

plain, sanitized = rows(default, "default"), rows(sanitize, "sanitize")
matrix = ["| Fault | What the host sees | Time of the faulted call | Descriptors at open / after the fault / after the next transaction / after Close_yyy; threads | Next transaction | default build | ASan + UBSan build |",
          "|---|---|---|---|---|---|---|"]
for key in sorted(set(plain) | set(sanitized)):
    cells = (plain.get(key) or sanitized.get(key)).strip("|").split("|")
    cells = [c.strip() for c in cells]
    verdict = lambda table: table[key].strip("| ").split("|")[-1].strip() if key in table else "not run"
    matrix.append("| " + " | ".join(cells[:5] + [verdict(plain), verdict(sanitized)]) + " |")

def ctest_counts(build):
    temporary = os.path.join(build, "Testing", "Temporary")
    total = len(re.findall(r"^\d+/\d+ Test: ", read(os.path.join(temporary, "LastTest.log"), ""), re.M))
    failed = len([l for l in read(os.path.join(temporary, "LastTestsFailed.log"), "").splitlines() if l.strip()])
    return "%d passed, %d failed" % (total - failed, failed) if total else "not run"

soak_head = ("| Build | Transactions | Devices | Fault rate | Good | Failed under a fault | "
             "Failed without a fault | Wrong values | Reconnects | Host descriptors start / end | "
             "Host resident kB start / end | Time | Result |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|")
soaks = []
for label, path in (("short", os.path.join(default, "reliability-results", "soak-short.md")),
                    ("short", os.path.join(sanitize, "reliability-results", "soak-short.md")),
                    ("long", os.path.join(default, "reliability-results", "soak-long.md"))):
    build_name = "sanitize" if path.startswith(sanitize) else "default"
    text = read(path, "")
    if text:
        table, _, note = text.partition("\n\n")
        soaks.append((label, table.strip(), note.strip(), build_name))
soak = soak_head + "\n" + "\n".join(t.replace("| ", "| %s, " % label, 1) for label, t, _, _ in soaks) if soaks else "(not run)"
soak_notes = "\n".join("- %s soak, %s build: %s" % (label, b, note) for label, _, note, b in soaks if note)

def figures(build):
    rows = [read(path) for path in sorted(glob.glob(os.path.join(build, "reliability-results", "hostile-clients", "*.md")))]
    if not rows:
        return "(not run)"
    return "\n".join(["| Clients | Measured | Held by the test to |", "|---|---|---|"] + rows)

values = {
    "HOSTILE_CLIENTS": figures(default),
    "FAULT_MATRIX": "\n".join(matrix),
    "CTEST_DEFAULT": ctest_counts(default),
    "CTEST_SANITIZE": ctest_counts(sanitize),
    "SOAK": soak + ("\n\n" + soak_notes if soak_notes else ""),
    "FUZZ": read(os.path.join(fuzz, "fuzz-report.md")),
    "FUZZ_LONG": read(os.path.join(fuzz, "fuzz-long-report.md")),
}
text = read(os.environ["REPORT_TEMPLATE"])
text = re.sub(r"@(\w+)@", lambda m: values.get(m.group(1), m.group(0)), text)
with open(os.environ["REPORT_OUT"], "w") as out:
    out.write(text + "\n")
print("wrote", os.environ["REPORT_OUT"])
PY
