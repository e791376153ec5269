#!/usr/bin/env python3
"""Turns the suite's JSON output into a Markdown table of medians and ratios, and a chart.

Cases are named Operation/container/n. Every ratio compares a container with std::vector on
the same work; SortVerified, which only the list has, is set against std::vector's Sort.
"""
import argparse
import datetime
import json
import os
import subprocess
import sys
import tempfile

CONTAINERS = ["list", "vector", "small_vector", "InlinedVector"]
TITLES = {
    "list": "list",
    "vector": "std::vector",
    "small_vector": "small_vector<…, 1>",
    "InlinedVector": "InlinedVector<…, 1>",
}
# The operation each one is compared with when std::vector has no case of its own.
BASELINE_OPERATION = {"SortVerified": "Sort"}
# Where the list is expected to keep up with std::vector: the limit of the ratio, and the
# sizes at which it applies.
_ENDS = lambda n: n == 1 or n >= 1000  # noqa: E731
WATCH = {
    "Append": (1.1, _ENDS), "BulkAppend": (1.1, _ENDS), "Copy": (1.1, _ENDS),
    "Assign": (1.1, _ENDS), "Sort": (1.1, _ENDS),
    "RemoveDuplicates": (1.3, lambda n: True),
    "Intersection": (1.3, lambda n: n in (10000, 100000)),
}


def load(path):
    """{(operation, n): {container: (median ns, faults per iteration)}} and the context."""
    with open(path) as f:
        data = json.load(f)
    runs = [r for r in data["benchmarks"] if not r.get("error_occurred")]
    # With repetitions the medians stand for their case; a single run stands for itself.
    if any(r.get("run_type") == "aggregate" for r in runs):
        runs = [r for r in runs if r.get("aggregate_name") == "median"]
    table = {}
    order = []
    for run in runs:
        operation, container, n = run["run_name"].split("/")
        key = (operation, int(n))
        if key not in table:
            table[key] = {}
            order.append(key)
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        table[key][container] = (run["cpu_time"] * scale, run.get("faults", 0.0))
    return table, order, data.get("context", {})


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.1f} ns"


def baseline(table, operation, n):
    cases = table.get((BASELINE_OPERATION.get(operation, operation), n), {})
    return cases.get("vector", (None, None))[0]


def ratio_cell(value, base, bold_above=None):
    if value is None or not base:
        return "—"
    ratio = value / base
    text = f"{ratio:.2f}"
    return f"**{text}**" if bold_above is not None and ratio > bold_above else text


def markdown_table(table, order):
    head = ["Operation", "n"] + [TITLES[c] for c in CONTAINERS]
    head += [f"{TITLES[c]} / std::vector" for c in CONTAINERS if c != "vector"]
    head += ["page faults per run (list / std::vector)"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for operation, n in order:
        cases = table[(operation, n)]
        base = baseline(table, operation, n)
        row = [operation, f"{n:,}".replace(",", " ")]
        row += [fmt_time(cases[c][0]) if c in cases else "—" for c in CONTAINERS]
        for c in CONTAINERS:
            if c != "vector":
                value = cases[c][0] if c in cases else None
                row.append(ratio_cell(value, base, 1.1 if c == "list" else None))
        faults = [f"{cases[c][1]:.0f}" if c in cases else "—" for c in ("list", "vector")]
        row.append(" / ".join(faults))
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def watch_list(table, order):
    """The cases where the list is further behind than its target."""
    lines = []
    for operation, n in order:
        if operation not in WATCH or "list" not in table[(operation, n)]:
            continue
        limit, applies = WATCH[operation]
        base = baseline(table, operation, n)
        if not applies(n) or not base:
            continue
        ratio = table[(operation, n)]["list"][0] / base
        if ratio > limit:
            peer = "the flat_hash_set peer on std::vector" if limit == 1.3 else "std::vector"
            lines.append(f"- {operation} at n = {n:,}: {ratio:.3f}× {peer} "
                         f"(target ≤ {limit}×)".replace(",", " "))
    return "\n".join(lines) if lines else "- none: every watched case is within its target."


def context_lines(context, args):
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []))
    return [
        f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/run`; "
        f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz "
        f"({caches}); suite pinned to CPU {args.core}.",
        f"- Median of {args.repetitions} repetitions of CPU time per run of the work "
        f"(kernel time included, so page faults count), minimum {args.min_time} s each.",
        "- Ratios divide by std::vector on the same work; a list ratio above 1.1 is bold. "
        "SortVerified (the list's sort with the runtime's verification on) has no peer and is "
        "divided by std::vector's Sort.",
        "- Page faults: minor faults per run of the work, measured with getrusage.",
        "- The cases of appends, copies and assignments run in all three passes; where the "
        "allocator plays no part, their differences between passes show the noise of the "
        "machine (a few per cent, up to about 10 % at n ≤ 10).",
    ]


def write_chart(path, panels):
    """One panel per operation: time per element against n, one line per container."""
    with tempfile.TemporaryDirectory() as work:
        script = [
            "set terminal pngcairo size 1800,1800 font ',9'",
            f"set output '{path}'",
            "set logscale xy",
            "set format x '10^{%L}'",
            "set xlabel 'n'",
            "set ylabel 'ns per element'",
            "set key top right font ',8'",
            "set grid",
            f"set multiplot layout {(len(panels) + 3) // 4},4 title "
            "'CPU time per element (median); fixed = mmap threshold pinned at 128 KiB, "
            "raised = raised mmap and trim thresholds'",
        ]
        for index, (title, table, operation) in enumerate(panels):
            plots = []
            for container in CONTAINERS:
                points = []
                for (op, n), cases in sorted(table.items()):
                    if op == operation and container in cases:
                        points.append((n, cases[container][0] / n))
                if not points:
                    continue
                data = os.path.join(work, f"{index}-{container}.dat")
                with open(data, "w") as f:
                    f.writelines(f"{n} {ns}\n" for n, ns in points)
                plots.append(f"'{data}' using 1:2 with linespoints "
                             f"title '{TITLES[container]}' noenhanced")
            if operation in BASELINE_OPERATION:
                reference = BASELINE_OPERATION[operation]
                points = [(n, cases["vector"][0] / n) for (op, n), cases in sorted(table.items())
                          if op == reference and "vector" in cases]
                data = os.path.join(work, f"{index}-reference.dat")
                with open(data, "w") as f:
                    f.writelines(f"{n} {ns}\n" for n, ns in points)
                plots.append(f"'{data}' using 1:2 with linespoints dashtype 2 "
                             f"title 'std::vector {reference}' noenhanced")
            script.append(f"set title '{title}' noenhanced")
            script.append("plot " + ", ".join(plots))
        script.append("unset multiplot")
        subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)


def load_callgrind(directory):
    """{(operation, n): {container: instructions}} from the dumps named Operation/container/n."""
    table, order = {}, []
    def dump_number(name):  # callgrind numbers its dumps in the order they were made
        suffix = name.rsplit(".", 1)[-1]
        return int(suffix) if suffix.isdigit() else 0

    for name in sorted(os.listdir(directory), key=dump_number):
        trigger, instructions = None, None
        with open(os.path.join(directory, name)) as f:
            for line in f:
                if line.startswith("desc: Trigger: Client Request: "):
                    trigger = line.split(": ", 3)[3].strip()
                elif line.startswith("summary:"):
                    instructions = int(line.split()[1])
                    break
        if trigger is None or instructions is None or trigger.count("/") != 2:
            continue
        operation, container, n = trigger.split("/")
        key = (operation, int(n))
        if key not in table:
            table[key] = {}
            order.append(key)
        table[key][container] = instructions
    return table, order


def callgrind_markdown(table, order):
    head = ["Operation", "n"] + [TITLES[c] for c in CONTAINERS]
    head += ["list per element", "list / std::vector"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for operation, n in order:
        cases = table[(operation, n)]
        base = table.get((BASELINE_OPERATION.get(operation, operation), n), {}).get("vector")
        row = [operation, f"{n:,}".replace(",", " ")]
        row += [f"{cases[c]:,}".replace(",", " ") if c in cases else "—" for c in CONTAINERS]
        row.append(f"{cases['list'] / n:.1f}" if "list" in cases else "—")
        row.append(ratio_cell(cases.get("list"), base, 1.1))
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def write_callgrind(args):
    table, order = load_callgrind(args.callgrind)
    out = ["# Instruction counts of the feature list and its peers", "",
           f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/callgrind`: "
           "instructions executed (callgrind's Ir) by one run of each operation, after one "
           "warm-up run; building the inputs is not counted.",
           "- Repeatable on a noisy machine, unlike the times in latest.md; it does not see "
           "cache misses, page faults or branch mispredictions.",
           "- valgrind counts every iteration of a rep-prefixed string instruction as one "
           "instruction: glibc's memset and memmove use them for large blocks, so the list's "
           "zero fills weigh more here than in time (the 8 KiB fill of the list's Copy at "
           "n = 1000 counts about 8 000).",
           "- Ratios divide by std::vector on the same work (SortVerified by std::vector's "
           "Sort); a list ratio above 1.1 is bold.", "",
           callgrind_markdown(table, order), ""]
    with open(args.markdown, "w") as f:
        f.write("\n".join(out))
    return 0


# What each allocator setting is, for the report's headings.
PASSES = {
    "default": ("default malloc settings of glibc",
                "No GLIBC_TUNABLES. glibc's mmap threshold is dynamic: when a mapped block is "
                "freed, the threshold rises to its size (up to 32 MiB) and the trim threshold to "
                "twice that, so from its second run on a case reuses heap memory that is already "
                "touched. Only the first runs of a case (its calibration, at times its first "
                "repetition, which the medians leave out) map fresh blocks and pay first-touch "
                "page faults."),
    "fixed": ("mmap threshold pinned at glibc's initial 128 KiB",
              "A threshold set explicitly turns the dynamic adjustment off, so every block above "
              "128 KiB is mapped by malloc and unmapped by free in every run: this is where "
              "large appends and copies are dominated by first-touch page faults."),
    "raised": ("raised mmap and trim thresholds",
               "Every block of the suite (at most 32 MiB) comes from the heap, and the freed top "
               "of the heap stays mapped between runs: no page faults, only the containers' own "
               "work."),
}


def fault_summary(table):
    worst = max(((cases[c][1], f"{op}/{c}/{n}") for (op, n), cases in table.items()
                 for c in cases), default=(0.0, "none"))
    return (f"Page faults per run, median over the repetitions: at most {worst[0]:.0f}"
            + (f" ({worst[1]})." if worst[0] >= 0.5 else "."))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pass", dest="passes", nargs=3, action="append", default=[],
                        metavar=("KIND", "JSON", "TUNABLES"),
                        help=f"one run of the suite; KIND is one of {', '.join(PASSES)}; the "
                             "first pass is the full suite")
    parser.add_argument("--callgrind", help="directory of callgrind dumps; writes their table")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--chart")
    parser.add_argument("--repetitions", default="?")
    parser.add_argument("--min-time", default="?")
    parser.add_argument("--core", default="?")
    args = parser.parse_args()
    if args.callgrind:
        return write_callgrind(args)
    if not args.passes:
        parser.error("--pass or --callgrind is required")

    out = ["# Feature list against std::vector, small_vector and InlinedVector", ""]
    panels = []
    for index, (kind, path, tunables) in enumerate(args.passes):
        table, order, context = load(path)
        title, description = PASSES[kind]
        if index == 0:
            out += context_lines(context, args)
            if context.get("library_build_type") == "debug":
                out.append("- The system's Google Benchmark library reports a debug build; "
                           "that affects only its own bookkeeping, not the timed code, which "
                           "is built in release mode.")
        setting = f" (`GLIBC_TUNABLES={tunables}`)" if tunables else ""
        out += ["", f"## {title[0].upper()}{title[1:]}{setting}", "", description, "",
                fault_summary(table), "", markdown_table(table, order), "",
                f"### Where the list is behind its target ({title})", "",
                "Targets: appends, copies, assignments and sorting within 1.1× of std::vector "
                "at n = 1 and n ≥ 1000; duplicate removal within 1.3× of its flat_hash_set "
                "peer; intersection within 1.3× of its peer at n = 10 000 and 100 000.", "",
                watch_list(table, order)]
        suffix = "" if index == 0 else f" ({kind})"
        panels += [(op + suffix, table, op) for op in dict.fromkeys(op for op, _ in order)]
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n")
    if args.chart:
        write_chart(args.chart, panels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
