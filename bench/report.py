#!/usr/bin/env python3
"""Turns the raw figures of one benchmark run into tables, one CSV and a plot.

Reads from --dir: loopback.csv (the loopback benchmark), micro.json (Google Benchmark),
instructions.csv (callgrind counts), machine.txt, peers.txt (what became of the independent
client). Writes into the same directory results.csv
(every figure in one long table), results.md (the tables) and scaling.png (transactions per
second against the number of devices, driver against floor). With --doc, the part of that
markdown file between the results markers is replaced by the tables.
"""

import argparse
import csv
import json
import os
import sys

BEGIN = "<!-- results:begin -->"
END = "<!-- results:end -->"
KINDS = ["read-integer", "read-timer", "read-float", "write-word", "write-float"]


def load_loopback(path):
    figures = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = (row["section"], row["name"], int(row["devices"]), row["metric"])
            figures[key] = float(row["value"])
    return figures


def load_micro(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        data = json.load(f)
    rows = []
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        rows.append({
            "name": b["name"],
            "label": b.get("label", ""),
            "ns": b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")],
            "bytes_per_second": b.get("bytes_per_second"),
            "items_per_second": b.get("items_per_second"),
        })
    return rows


def load_instructions(path):
    counts = {}
    if os.path.exists(path):
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                key = (row["kind"], row["client"], int(row["devices"]))
                counts[key] = int(row["instructions_per_transaction"])
    return counts


def load_machine(path):
    lines = []
    if os.path.exists(path):
        with open(path) as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
    return lines


def fmt_rate(value):
    return f"{value:,.0f}"


def fmt(value, digits=2):
    return f"{value:.{digits}f}"


def fmt_ratio(get, key, client, bold=False):
    """Median of the per-round ratios with its quartiles: 0.95 (0.93-0.97)."""
    median = get(key + (client + "_ratio",))
    if median is None:
        return "–"
    text = fmt(median)
    if bold:
        text = f"**{text}**"
    low, high = get(key + (client + "_ratio_p25",)), get(key + (client + "_ratio_p75",))
    if low is not None and high is not None:
        text += f" ({fmt(low)}–{fmt(high)})"
    return text


def device_counts(figures):
    return sorted({d for (s, _, d, _) in figures if s == "many-devices"})


PLACEMENTS = ["separate", "shared", "free"]


def placement_line(get):
    """Where host and simulators ran, from the machine/placement rows; None for a run before them."""
    def metric(name):
        return get(("machine", "placement", 0, name))
    mode = next((m for m in PLACEMENTS if metric("mode_" + m)), None)
    if mode is None:
        return None
    host = int(metric("host_cpu") if metric("host_cpu") is not None else -1)
    shared = metric("shared_core_cpu")
    sims = int(metric("simulator_cpus") or 0)
    if mode == "separate":
        text = (f"Placement: separate. The host thread, and the nodepccc process it starts, on CPU {host}; "
                f"the simulators on the other {sims} allowed CPU{'s' if sims != 1 else ''}, "
                f"so every answer crosses to another CPU")
    elif mode == "shared":
        text = f"Placement: shared. The host thread, nodepccc and the simulators all on CPU {host}"
    else:
        text = "Placement: free. Host and simulators wherever the scheduler put them, no CPU masks set"
        asked = next((m for m in PLACEMENTS if metric("requested_" + m)), None)
        if asked:
            allowed = int(metric("allowed_cpus") or 0)
            text += (f" ({asked} was asked for, but with {allowed} CPU{'s' if allowed != 1 else ''} allowed "
                     f"none was left for the simulators)")
    if shared is not None:
        text += f". In the shared-core table host thread and controller both on CPU {shared:.0f}"
    return text + "."


def one_device_rows(get, section):
    rows = []
    for kind in KINDS:
        k = (section, kind, 1)
        if get(k + ("floor_tps",)) is None:
            continue
        rows.append(
            f"| driver: {kind} | {fmt_rate(get(k + ('floor_tps',)))} | {fmt_rate(get(k + ('driver_tps',)))} | "
            f"{fmt_ratio(get, k, 'driver', bold=True)} | {fmt_ratio(get, k, 'polled')} | "
            f"{fmt_ratio(get, k, 'timed')} | "
            f"{fmt(get(k + ('floor_p50_us',)), 1)} / {fmt(get(k + ('floor_p99_us',)), 1)} | "
            f"{fmt(get(k + ('driver_p50_us',)), 1)} / {fmt(get(k + ('driver_p99_us',)), 1)} | "
            f"{get(k + ('rounds',), 0):.0f} |")
    return rows


ONE_DEVICE_HEAD = [
    "| transaction | floor tx/s | client tx/s | client / floor | A / floor | B / floor | floor p50 / p99 µs | client p50 / p99 µs | rounds |",
    "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
]


def tables(figures, micro, instructions, machine, peers):
    out = []
    get = figures.get

    out.append("Measured on: " + "; ".join(machine) + ".")
    out.append("")
    placement = placement_line(get)
    if placement:
        out.append(placement)
        out.append("")
    out.append("### One device: driver against the floor")
    out.append("")
    out.append("Floor: blocking send and receive, nothing else. A: the same client with a readiness poll before "
               "the send, a wait bounded to one second, then one receive that takes the whole reply (the calls "
               "the driver made before its receive carried its own wait). B: a readiness poll before the send and "
               "one receive that waits inside itself, bounded by a receive time-out set on the socket (the calls "
               "the driver makes now). Ratios are medians of the per-round ratios to the floor, with their "
               "quartiles in brackets.")
    out.append("")
    out.extend(ONE_DEVICE_HEAD)
    out.extend(one_device_rows(get, "one-device"))
    k = ("one-device", "read-integer", 1)
    if get(k + ("nodepccc_tps",)) is not None:
        out.append(
            f"| nodepccc: read of N7:0, in the read-integer rounds | {fmt_rate(get(k + ('floor_tps',)))} | "
            f"{fmt_rate(get(k + ('nodepccc_tps',)))} | {fmt_ratio(get, k, 'nodepccc', bold=True)} | – | – | – | – | "
            f"{get(k + ('rounds',), 0):.0f} |")
    out.append("")
    for line in peers:
        out.append(f"Independent client: {line.removeprefix('peer: ')}.")
        out.append("")

    shared = one_device_rows(get, "one-device-shared-core")
    if shared:
        out.append("### One device, host and controller sharing one CPU: the driver's own cost at its sharpest")
        out.append("")
        out.append("The same four clients against a controller of its own that runs on the host thread's CPU, so "
                   "no answer waits for another CPU to wake: the round trip is at its shortest, and every cycle "
                   "a client spends beyond the floor's shows in its ratio.")
        out.append("")
        out.extend(ONE_DEVICE_HEAD)
        out.extend(shared)
        out.append("")

    out.append("### Many devices: Set_yyy on every device, then Get_yyy on every device (read-integer)")
    out.append("")
    out.append("| devices | floor tx/s | driver tx/s | driver / floor | A / floor | host thread busy: floor / driver | simulator cores busy (driver's run) | rounds |")
    out.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in device_counts(figures):
        k = ("many-devices", "read-integer", n)
        out.append(
            f"| {n} | {fmt_rate(get(k + ('floor_tps',)))} | {fmt_rate(get(k + ('driver_tps',)))} | "
            f"{fmt_ratio(get, k, 'driver', bold=True)} | {fmt_ratio(get, k, 'polled')} | "
            f"{fmt(get(k + ('floor_host_thread_cpu',)))} / {fmt(get(k + ('driver_host_thread_cpu',)))} | "
            f"{fmt(get(k + ('driver_simulator_cpu',)))} | {get(k + ('rounds',), 0):.0f} |")
    out.append("")

    capacity = [(d, v) for (s, n, d, m), v in figures.items() if s == "simulator" and m == "tps"]
    if capacity:
        devices, tps = capacity[0]
        threads = get(("simulator", "capacity", devices, "client_threads"), 0)
        instances = get(("simulator", "capacity", devices, "instances"), 0)
        peak = max((v for (s, _, _, m), v in figures.items()
                    if s == "many-devices" and m == "driver_tps"), default=0)
        out.append("### The simulator's own capacity")
        out.append("")
        out.append("| addresses | simulator instances | client threads | tx/s served | driver's best tx/s / capacity |")
        out.append("|---:|---:|---:|---:|---:|")
        out.append(f"| {devices} | {instances:.0f} | {threads:.0f} | {fmt_rate(tps)} | {fmt(peak / tps if tps else 0)} |")
        out.append("")

    out.append("### Heap allocations per transaction (host thread, steady state)")
    out.append("")
    out.append("| transaction | allocations per transaction |")
    out.append("|---|---:|")
    for kind in KINDS + ["kinds-in-turn", "traced-all"]:
        v = get(("allocations", kind, 1, "per_transaction"))
        if v is not None:
            out.append(f"| {kind} | {fmt(v)} |")
    out.append("")

    if instructions:
        out.append("### Instructions per transaction on the client's side (callgrind, user space only)")
        out.append("")
        out.append("| transaction | devices polled together | floor | driver | driver / floor |")
        out.append("|---|---:|---:|---:|---:|")
        for kind, devices in sorted({(k, d) for (k, _, d) in instructions},
                                    key=lambda kd: (kd[1], KINDS.index(kd[0]) if kd[0] in KINDS else 99)):
            f_, d_ = instructions.get((kind, "floor", devices)), instructions.get((kind, "driver", devices))
            if f_ is None or d_ is None:
                continue
            out.append(f"| {kind} | {devices} | {f_:,} | {d_:,} | {fmt(d_ / f_ if f_ else 0, 1)} |")
        out.append("")

    if micro:
        out.append("### Micro-benchmarks")
        out.append("")
        out.append("| benchmark | case | time per operation | throughput |")
        out.append("|---|---|---:|---:|")
        for r in micro:
            ns = r["ns"]
            time = f"{ns / 1e6:.2f} ms" if ns >= 1e6 else f"{ns / 1e3:.2f} µs" if ns >= 1e3 else f"{ns:.1f} ns"
            if r["bytes_per_second"]:
                throughput = f"{r['bytes_per_second'] / 2**20:,.0f} MiB/s"
            elif r["items_per_second"]:
                throughput = f"{r['items_per_second'] / 1e6:,.0f} M lookups/s"
            else:
                throughput = ""
            out.append(f"| {r['name']} | {r['label']} | {time} | {throughput} |")
        out.append("")
    return "\n".join(out)


def write_csv(path, figures, micro, instructions):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["section", "name", "devices", "metric", "value"])
        for (section, name, devices, metric), value in figures.items():
            w.writerow([section, name, devices, metric, f"{value:.6g}"])
        for r in micro:
            name = r["name"] + (f" {r['label']}" if r["label"] else "")
            w.writerow(["micro", name, 0, "ns_per_operation", f"{r['ns']:.6g}"])
        for (kind, client, devices), count in sorted(instructions.items()):
            w.writerow(["instructions", kind, devices, f"{client}_per_transaction", count])


def plot(path, figures):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("report.py: matplotlib is missing; no plot drawn", file=sys.stderr)
        return False
    ns = device_counts(figures)
    def series(client):
        return [figures[("many-devices", "read-integer", n, client + "_tps")] for n in ns]
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    ax.plot(ns, series("floor"), "o-", label="floor (blocking send and receive, nothing else)")
    ax.plot(ns, series("polled"), "^:", label="floor making the driver's system calls (A)")
    ax.plot(ns, series("driver"), "s-", label="driver (Set_yyy / Get_yyy through libquintrel.so)")
    capacity = [v for (s, _, _, m), v in figures.items() if s == "simulator" and m == "tps"]
    if capacity:
        ax.axhline(capacity[0], color="grey", linestyle="--",
                   label="simulator capacity (several client threads)")
    ax.set_xscale("log", base=2)
    ax.set_xticks(ns)
    ax.set_xticklabels([str(n) for n in ns])
    ax.set_xlabel("devices polled together (one loopback address each)")
    ax.set_ylabel("transactions per second")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.set_title("Read of one integer per device, one host thread")
    ax.legend(fontsize=8, loc="center left", framealpha=0.9)
    fig.tight_layout()
    fig.savefig(path)
    return True


def update_doc(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        sys.exit(f"report.py: {path} has no {BEGIN} ... {END} section")
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(path, "w") as f:
        f.write(head + BEGIN + "\n" + text + "\n" + END + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--doc")
    args = parser.parse_args()
    figures = load_loopback(os.path.join(args.dir, "loopback.csv"))
    micro = load_micro(os.path.join(args.dir, "micro.json"))
    instructions = load_instructions(os.path.join(args.dir, "instructions.csv"))
    machine = load_machine(os.path.join(args.dir, "machine.txt"))
    peers = load_machine(os.path.join(args.dir, "peers.txt"))
    text = tables(figures, micro, instructions, machine, peers)
    with open(os.path.join(args.dir, "results.md"), "w") as f:
        f.write(text + "\n")
    write_csv(os.path.join(args.dir, "results.csv"), figures, micro, instructions)
    plot(os.path.join(args.dir, "scaling.png"), figures)
    if args.doc:
        update_doc(args.doc, text)


if __name__ == "__main__":
    main()
