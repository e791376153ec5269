#!/usr/bin/env python3
"""Turns the suite's JSON output into a Markdown table of times and ratios, and a chart.

Cases are named Operation/container/n; an operation on objects placed between other heap blocks
is named Operation.layout.cold or Operation.layout.warm (layout interleaved: held in allocation
order; scattered: held in a random order; cold: the caches flushed before every run). Every ratio compares a container with std::vector on
the same work, written as its users write it; the list is also compared with "limit", a
std::vector that pays the costs the list's contract imposes (where an operation has such costs;
elsewhere std::vector already pays them). SortVerified, which only the list has, is set against
std::vector's Sort.
"""
import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

CONTAINERS = ["list", "vector", "limit", "small_vector", "InlinedVector"]
TITLES = {
    "list": "list",
    "vector": "std::vector",
    "limit": "contract limit",
    "small_vector": "small_vector<…, 1>",
    "InlinedVector": "InlinedVector<…, 1>",
}
# The operation each one is compared with when std::vector has no case of its own.
BASELINE_OPERATION = {"SortVerified": "Sort"}
_ENDS = lambda n: n == 1 or n >= 1000  # noqa: E731
_LARGE = lambda n: n >= 1000  # noqa: E731
# Line styles of the chart: the list stands out, the contract limit is std::vector's dashed twin.
STYLES = {
    "list": "linewidth 2 linecolor rgb '#c00000'",
    "vector": "linecolor rgb '#0060c0'",
    "limit": "dashtype 2 linecolor rgb '#0060c0'",
    "small_vector": "linecolor rgb '#808080'",
    "InlinedVector": "linecolor rgb '#30a030'",
}
# Where the list is expected to keep up: the limit of its ratio, the sizes at which it applies,
# and what it is divided by (std::vector as users write it, or the contract limit).
WATCH = {
    "Append": (1.1, _ENDS, "vector"), "BulkAppend": (1.1, _ENDS, "vector"),
    "Copy": (1.05, _LARGE, "vector"), "Assign": (1.05, _LARGE, "vector"),
    "Reassign": (1.1, _LARGE, "limit"),
    "Sort": (1.05, _LARGE, "limit"), "RangeFor": (1.05, _LARGE, "vector"),
    "RemoveDuplicates": (1.3, lambda n: True, "vector"),
    "Intersection": (1.0, lambda n: n >= 10000, "vector"),
}
_HUGE = lambda n: n >= 100000  # noqa: E731
# Targets of the operations on placed objects, cold, by layout: the object of each element is
# requested ahead of its use, which the peers cannot do.
for _op in ("Copy", "Assign", "Destroy", "LocateAbsent"):
    WATCH[f"{_op}.scattered.cold"] = (0.6, _HUGE, "vector")
    WATCH[f"{_op}.interleaved.cold"] = (0.9, _HUGE, "vector")
WATCH["Sort.scattered.cold"] = (0.8, _HUGE, "limit")
WATCH["Sort.interleaved.cold"] = (0.8, _HUGE, "limit")
# What the contract makes the list pay in each operation, beyond what its peers' users pay.
CONTRACT_COSTS = {
    "Append": "each store through the runtime's out-of-line assignment into a null slot; an "
              "exported call per append",
    "BulkAppend": "stores through the runtime's assignment into null slots",
    "Copy": "stores through the runtime's assignment into zero-filled slots",
    "Assign": "a release per old element and a store through the runtime's assignment per new "
              "one",
    "Reassign": "as Assign; every old element is kept aside until the stores are done",
    "InsertFront": "none beyond the peers' (an exported call)",
    "RemoveFront": "an exported, position-checked call",
    "Read": "an exported, bounds-checked operator[] per element",
    "RangeFor": "none: begin() and end() are inline",
    "Locate": "one QueryInterface/Release pair per element, as the peers pay",
    "RemoveDuplicates": "one QueryInterface/Release pair per element, as the peers pay; an "
                        "exported call, where the peer tests n < 2 inline",
    "RemoveNulls": "one QueryInterface/Release pair per non-null element, as the peers pay; an "
                   "exported call",
    "RemoveList": "one QueryInterface/Release pair per element of both lists, as the peers "
                  "pay; a table of this list's positions by identity, one block",
    "Intersection": "one QueryInterface/Release pair per element of both lists, as the peers pay",
    "Sort": "the comparison is a C function called through a pointer; the runtime is asked "
            "whether to verify",
    "SortVerified": "a stable merge sort with a working block, a second sort of a copy and a comparison",
    "Destroy": "none beyond the peers' (a release per element, from the last to the first)",
    "LocateAbsent": "one QueryInterface/Release pair per element, as the peers pay",
}


def base_operation(operation):
    """Copy of Copy.scattered.cold: the work, without the placement of its objects."""
    return operation.split(".", 1)[0]


def estimate(name):
    """The repetition statistic that stands for a case. Mostly the fastest: the machine's noise
    only adds time. A cold case starts every run from the same flushed caches, and its times
    spread both ways with the state of the memory system (std::vector's fastest repetition of
    10^5 scattered objects came in at half its median, the list's within a tenth): there the
    median stands for it."""
    return "median" if ".cold/" in name else "min"


def load(path):
    """{(operation, n): {container: (ns, faults per iteration)}} and the context."""
    with open(path) as f:
        data = json.load(f)
    runs = [r for r in data["benchmarks"] if not r.get("error_occurred")]
    # With repetitions the statistic above stands for its case; a single run stands for itself.
    # Cases keep the order in which the suite registers them.
    if any(r.get("run_type") == "aggregate" for r in runs):
        runs = [r for r in runs if r.get("aggregate_name") == estimate(r["run_name"])]
    runs.sort(key=lambda r: r.get("family_index", 0))
    table = {}
    order = []
    for run in runs:
        # Cold cases run a fixed number of iterations, which the name then carries.
        name = re.sub(r"/iterations:\d+$", "", run["run_name"])
        operation, container, n = name.split("/")
        key = (operation, int(n))
        if key not in table:
            table[key] = {}
            order.append(key)
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        table[key][container] = (run["cpu_time"] * scale, run.get("faults", 0.0))
    return table, order, data.get("context", {})


def fmt_time(ns):
    if ns >= 1e9:
        return f"{ns / 1e9:.2f} s"
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.1f} ns"


def baseline(table, operation, n, container="vector"):
    """std::vector's time on the same work, or the contract limit's (std::vector's where the
    operation has no limit case of its own)."""
    cases = table.get((BASELINE_OPERATION.get(operation, operation), n), {})
    if container in cases:
        return cases[container][0]
    return cases.get("vector", (None, None))[0]


def list_ratios(table, operation, n):
    """(list / std::vector, list / contract limit), None where a time is missing; the second
    also where the operation has no limit case."""
    cases = table.get((operation, n), {})
    if "list" not in cases:
        return None, None
    value = cases["list"][0]
    peers = table.get((BASELINE_OPERATION.get(operation, operation), n), {})
    peer, limit = (peers[c][0] if c in peers else None for c in ("vector", "limit"))
    return (value / peer if peer else None, value / limit if limit else None)


def ratio_cell(value, base, bold_above=None):
    if value is None or not base:
        return "—"
    ratio = value / base
    text = f"{ratio:.2f}"
    return f"**{text}**" if bold_above is not None and ratio > bold_above else text


def markdown_table(table, order):
    head = ["Operation", "n"] + [TITLES[c] for c in CONTAINERS]
    head += ["list / std::vector", "list / contract limit"]
    head += [f"{TITLES[c]} / std::vector" for c in CONTAINERS if c not in ("list", "vector")]
    head += ["page faults per run (list / std::vector)"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for operation, n in order:
        cases = table[(operation, n)]
        base = baseline(table, operation, n)
        row = [operation, f"{n:,}".replace(",", " ")]
        row += [fmt_time(cases[c][0]) if c in cases else "—" for c in CONTAINERS]
        listed = cases["list"][0] if "list" in cases else None
        row.append(ratio_cell(listed, base, 1.1))
        row.append(ratio_cell(listed, baseline(table, operation, n, "limit"), 1.1))
        for c in CONTAINERS:
            if c not in ("list", "vector"):
                value = cases[c][0] if c in cases else None
                row.append(ratio_cell(value, base))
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
        limit, applies, against = WATCH[operation]
        base = baseline(table, operation, n, against)
        if not applies(n) or not base:
            continue
        ratio = table[(operation, n)]["list"][0] / base
        if ratio > limit:
            peer = {"limit": "the contract limit", "vector": "std::vector"}[against]
            lines.append(f"- {operation} at n = {n:,}: {ratio:.3f}× {peer} "
                         f"(target ≤ {limit}×)".replace(",", " "))
    return "\n".join(lines) if lines else "- none: every watched case is within its target."


def published_figures(table, order):
    """Every list ratio of the published table (docs/performance.md): (operation, n, list / std::vector, list / limit or None
    where the operation has no limit case)."""
    figures = []
    for operation, n in order:
        peer, limit = list_ratios(table, operation, n)
        if peer is not None:
            figures.append((operation, n, peer, limit))
    return figures


def readme_table(table, order):
    """Operations by rows, sizes by columns; "a / b" is list ÷ std::vector / list ÷ limit."""
    figures = published_figures(table, order)
    sizes = sorted({n for _, n, _, _ in figures})
    cells = {(op, n): (f"{peer:.2f}" if limit is None else f"{peer:.2f} / {limit:.2f}")
             for op, n, peer, limit in figures}
    head = ["Operation"] + [f"{n:,}".replace(",", " ") for n in sizes] + ["What the contract imposes"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for op in dict.fromkeys(op for op, _, _, _ in figures):
        row = [op] + [cells.get((op, n), "") for n in sizes]
        row.append(CONTRACT_COSTS.get(base_operation(op), ""))
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def context_lines(context, args):
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []))
    return [
        f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/run`; "
        f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz "
        f"({caches}); suite pinned to CPU {args.core}.",
        f"- The fastest of {args.repetitions} repetitions of CPU time per run of the work "
        f"(kernel time included, so page faults count), minimum {args.min_time} s each; for a "
        "cold case the median repetition, itself eight runs at n = 10^5 and one at 10^6 (a cold "
        "run starts from flushed caches, and its time spreads both ways with the state of the "
        "memory system).",
        "- Cases run with Google Benchmark's random interleaving: the repetitions of all cases "
        "in one random order, so that a slow spell of the machine spreads over every container.",
        "- Ratios divide by std::vector on the same work, written as its users write it (std::sort "
        "with the comparison inlined, copy construction of the elements); the contract limit is "
        "a std::vector that pays what the list's contract imposes (stores through the runtime's "
        "assignment into null slots, the C comparison through a pointer, a bounds-checked call "
        "per indexed read). Where an operation has no limit case, std::vector already pays what "
        "the list must, and both list ratios are the same. A list ratio above 1.1 is bold. "
        "SortVerified (the list's sort with the runtime's verification on) has no peer and is "
        "divided by std::vector's Sort.",
        "- Layouts of the objects: packed (the plain operation names) allocates them one after "
        "another and holds them in that order; interleaved allocates one or two other blocks of "
        "16 to 240 bytes after each object and holds the objects in allocation order; scattered "
        "allocates as interleaved and holds them in a random order. Cold cases write twice the "
        "largest cache's bytes off the clock before each of a fixed number of runs (20 at most, "
        "1 at n = 1 000 000); warm cases repeat the work as the packed ones do.",
        "- Page faults: minor faults per run of the work, measured with getrusage.",
        "- The cases of appends, copies and assignments run in all three passes; where the "
        "allocator plays no part, their differences between passes show the noise of the "
        "machine (a few per cent, up to about 10 % at n ≤ 10).",
    ]


def write_chart(path, panels):
    """One panel per operation: time per element against n, one line per container."""
    with tempfile.TemporaryDirectory() as work:
        script = [
            # About 190 pixels per row of panels: the legend and curves stay readable.
            f"set terminal pngcairo size 1800,{max(1800, 190 * ((len(panels) + 3) // 4))} "
            "font ',9'",
            f"set output '{path}'",
            "set logscale xy",
            "set format x '10^{%L}'",
            "set xlabel 'n'",
            "set ylabel 'ns per element'",
            "set key top right font ',8' opaque box",
            "set grid",
            f"set multiplot layout {(len(panels) + 3) // 4},4 title "
            "'CPU time per element (fastest repetition, cold cases the median); "
            "fixed = mmap threshold pinned at 128 KiB, raised = raised mmap and trim thresholds'",
        ]
        for index, (title, table, operation) in enumerate(panels):
            plots = []
            values = [cases[c][0] / n for (op, n), cases in table.items()
                      if op in (operation, BASELINE_OPERATION.get(operation)) for c in cases]
            # Room above the curves for the legend: the scale is logarithmic.
            script.append(f"set yrange [{min(values) / 1.5}:{max(values) * 40}]")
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
                style = STYLES.get(container, "")
                plots.append(f"'{data}' using 1:2 with linespoints {style} "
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
    head += ["list per element", "list / std::vector", "list / contract limit"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for operation, n in order:
        cases = table[(operation, n)]
        peers = table.get((BASELINE_OPERATION.get(operation, operation), n), {})
        row = [operation, f"{n:,}".replace(",", " ")]
        row += [f"{cases[c]:,}".replace(",", " ") if c in cases else "—" for c in CONTAINERS]
        row.append(f"{cases['list'] / n:.1f}" if "list" in cases else "—")
        row.append(ratio_cell(cases.get("list"), peers.get("vector"), 1.1))
        row.append(ratio_cell(cases.get("list"), peers.get("limit", peers.get("vector")), 1.1))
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
           "- Ratios divide by std::vector on the same work, as its users write it, and by the "
           "contract limit, a std::vector that pays what the list's contract imposes (std::vector "
           "itself where the operation has no such costs); SortVerified is divided by the Sort "
           "cases. A list ratio above 1.1 is bold.", "",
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
                "repetition, which the fastest repetition leaves out) map fresh blocks and pay first-touch "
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
    return (f"Page faults per run, in the fastest repetition: at most {worst[0]:.0f}"
            + (f" ({worst[1]})." if worst[0] >= 0.5 else "."))


def write_published(args, table, order, context):
    if args.readme_table:
        with open(args.readme_table, "w") as f:
            f.write(readme_table(table, order) + "\n")
    if args.published:
        figures = [{"operation": op, "n": n, "peer": round(peer, 4),
                    "limit": None if limit is None else round(limit, 4)}
                   for op, n, peer, limit in published_figures(table, order)]
        with open(args.published, "w") as f:
            json.dump({"generated": f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC",
                       "cpu_mhz": context.get("mhz_per_cpu"), "figures": figures}, f, indent=1)
            f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pass", dest="passes", nargs=3, action="append", default=[],
                        metavar=("KIND", "JSON", "TUNABLES"),
                        help=f"one run of the suite; KIND is one of {', '.join(PASSES)}; the "
                             "first pass is the full suite")
    parser.add_argument("--callgrind", help="directory of callgrind dumps; writes their table")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--chart")
    parser.add_argument("--readme-table", help="the table of list ratios in docs/performance.md (first pass)")
    parser.add_argument("--published", help="the same figures as JSON, for an independent check")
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
                "Targets: appends within 1.1× of std::vector at n = 1 and n ≥ 1000; copies, "
                "assignments and range-for within 1.05× of std::vector at n ≥ 1000; an assignment "
                "over other elements (Reassign) within 1.1× of the contract limit at n ≥ 1000; sorting "
                "within 1.05× of the contract limit (std::sort through the same function "
                "pointer) at n ≥ 1000; duplicate removal within 1.3× of its flat_hash_set peer; "
                "intersection at most 1.0× its flat_hash_set peer at n ≥ 10 000. On objects "
                "between other heap blocks, cold, at n ≥ 100 000: copies, assignments, "
                "destructions and searches for an absent value at most 0.6× std::vector when "
                "the objects are held in a random order (scattered) and 0.9× when held in "
                "allocation order (interleaved); sorting at most 0.8× the contract limit.", "",
                watch_list(table, order)]
        if index == 0:
            write_published(args, table, order, context)
        suffix = "" if index == 0 else f" ({kind})"
        panels += [(op + suffix, table, op) for op in dict.fromkeys(op for op, _ in order)]
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n")
    if args.chart:
        write_chart(args.chart, panels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
