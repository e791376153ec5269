#!/usr/bin/env python3
"""Runs the suite's growth set size by size and reports how each member's cost grows.

Every member runs at n = 10^2 ... 10^6 (cases Operation.growth/list|vector/n), the list beside
std::vector written as its users write it. The sizes run in increasing order, one suite process
each; before a size, each case's time per run there is estimated from its last two sizes (the
local slope, held between 1 and 3; a slope of 2 from a single size), and the case is left out
when that estimate exceeds the cap: a quadratic member then stops at 10^5, and the table says so.
A case estimated slower than 10 ms per run gets fewer repetitions, slower than 1 s fewer still.

The growth exponent of a container is the least-squares slope of log time against log n over
the sizes that both the list and its peer ran. A member whose list exponent exceeds its peer's
by more than 0.2 is a finding.

Writes the figures as JSON (which bench/probe/run --growth checks with a program of its own)
and the table as Markdown.
"""
import argparse
import datetime
import json
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import BASELINE_OPERATION, fmt_time, load  # noqa: E402

SUFFIX = ".growth"
SIZES = [100, 1000, 10000, 100000, 1000000]
FINDING_MARGIN = 0.2
# Estimated seconds per run above which a case gets fewer repetitions: (limit, repetitions).
SLOW = [(0.01, 5), (1.0, 3)]
# The list member each operation measures, and its peer's work on std::vector.
MEMBERS = {
    "Append": ("Append(element), n times into a new list", "push_back"),
    "BulkAppend": ("Append(list) of n into a new list", "insert at the end"),
    "Copy": ("copy constructor of n", "copy constructor"),
    "Assign": ("operator= of n over n", "copy assignment"),
    "Reassign": ("operator= of n over the same n in another order", "copy assignment"),
    "InsertFront": ("InsertAt(1, …), n times into a new list", "insert at begin()"),
    "RemoveFront": ("RemovePosition(1) until n are gone", "erase at begin()"),
    "Read": ("operator[] at each of n positions", "operator[], inlined"),
    "RangeFor": ("range-for over n", "range-for"),
    "Locate": ("Locate of the last of n", "find_if by identity"),
    "LocateAbsent": ("Locate of a value none of n has", "find_if by identity"),
    "Destroy": ("destructor of n", "destructor"),
    "RemoveDuplicates": ("RemoveDuplicates() of n, half of them repeats",
                         "flat_hash_set of identities and one remove_if pass"),
    "RemoveNulls": ("RemoveNulls() of n, every other element null",
                    "erase_if (the erase-remove idiom) of the null identities"),
    "RemoveList": ("Remove(list) of m = n/10 elements taken from the back",
                   "flat_hash_set of the m identities and one erase_if pass"),
    "Intersection": ("Intersection of two lists of n sharing n/2", "flat_hash_set of identities"),
    "Sort": ("QuickSort of n in random order", "std::sort, comparison inlined"),
    "SortVerified": ("QuickSort of n with the runtime's verification on",
                     "std::sort (it has no such mode)"),
}


def exponent(points):
    """Least-squares slope of log time against log n over [(n, time)]; None below two sizes."""
    if len(points) < 2:
        return None
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    spread = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / spread if spread else None


def estimate(points, n):
    """Estimated time per run at n from the times at the sizes before it, [(n, time)] in
    increasing n: the local slope of the last two, held between 1 and 3, or 2 from one size."""
    if not points:
        return 0.0
    last_n, last_t = points[-1]
    slope = 2.0
    if len(points) >= 2:
        before_n, before_t = points[-2]
        slope = min(3.0, max(1.0, math.log(last_t / before_t) / math.log(last_n / before_n)))
    return last_t * (n / last_n) ** slope


def repetitions_for(estimated_ns, full):
    """Repetitions of a case estimated at `estimated_ns` per run: fewer for slow cases."""
    reps = full
    for limit, fewer in SLOW:
        if estimated_ns > limit * 1e9:
            reps = min(reps, fewer)
    return reps


def peer_of(operation):
    """The operation whose std::vector case the list's is set beside."""
    return BASELINE_OPERATION.get(operation, operation)


def members(cases):
    """[(operation, peer operation)] in the suite's order, from the growth case names."""
    found = dict.fromkeys(name.split("/")[0][: -len(SUFFIX)] for name in cases)
    return [(op, peer_of(op)) for op in found]


def summarise(times, reps, skipped, order):
    """The figures of every member: times and repetitions by container and size, the sizes
    that both sides ran, both exponents over those, and whether it is a finding."""
    out = []
    for operation, peer in order:
        sides = {"list": (operation, "list"), "peer": (peer, "vector")}
        entry = {"operation": operation, "peer_operation": peer}
        for side, key in sides.items():
            entry[side] = {
                "times_ns": {str(n): t for n, t in sorted(times.get(key, {}).items())},
                "repetitions": {str(n): r for n, r in sorted(reps.get(key, {}).items())},
                "skipped_estimate_ns": {str(n): t for n, t in sorted(skipped.get(key, {}).items())},
            }
        common = sorted(set(times.get(sides["list"], {})) & set(times.get(sides["peer"], {})))
        entry["sizes"] = common
        for side, key in sides.items():
            entry[f"{side}_exponent"] = exponent([(n, times[key][n]) for n in common])
        ex, ey = entry["list_exponent"], entry["peer_exponent"]
        entry["finding"] = ex is not None and ey is not None and ex - ey > FINDING_MARGIN
        out.append(entry)
    return out


def power(n):
    exp = round(math.log10(n))
    return f"10^{exp}" if 10 ** exp == n else f"{n:,}".replace(",", " ")


def fmt_exponent(value):
    return "—" if value is None else f"{value:.2f}"


def skip_note(entry, cap):
    notes = []
    for side, title in (("list", "list"), ("peer", "std::vector")):
        for n, ns in entry[side]["skipped_estimate_ns"].items():
            notes.append(f"{title} not run at {power(int(n))}: estimated {ns / 1e9:.1f} s per run "
                         f"(cap {cap:g} s)")
    return "; ".join(notes)


def finding_lines(figures):
    lines = []
    for e in figures:
        if e["finding"]:
            lines.append(f"- **{e['operation']}** ({MEMBERS.get(e['operation'], ('', ''))[0]}): "
                         f"exponent {e['list_exponent']:.2f} against std::vector's "
                         f"{e['peer_exponent']:.2f}, {e['list_exponent'] - e['peer_exponent']:+.2f} "
                         f"(more than {FINDING_MARGIN}).")
    return lines or [f"- none: no member's exponent exceeds its peer's by more than "
                     f"{FINDING_MARGIN}."]


def exponent_table(figures, cap):
    lines = ["| Member | work, list / std::vector | sizes | list exponent | std::vector exponent "
             "| list − std::vector | note |", "|---|---|---|---|---|---|---|"]
    for e in figures:
        member, peer = MEMBERS.get(e["operation"], (e["operation"], ""))
        sizes = e["sizes"]
        span = f"{power(sizes[0])} – {power(sizes[-1])}" if sizes else "—"
        ex, ey = e["list_exponent"], e["peer_exponent"]
        diff = "—" if ex is None or ey is None else f"{ex - ey:+.2f}"
        if e["finding"]:
            diff = f"**{diff}**"
        lines.append(f"| {e['operation']} | {member} / {peer} | {span} | {fmt_exponent(ex)} | "
                     f"{fmt_exponent(ey)} | {diff} | {skip_note(e, cap)} |")
    return lines


def time_table(figures):
    head = ["Member", "container"] + [power(n) for n in SIZES]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for e in figures:
        # A peer of another operation (SortVerified's: Sort) has its own rows.
        sides = (("list", "list"), ("peer", "std::vector"))
        for side, title in sides[: 1 if e["peer_operation"] != e["operation"] else 2]:
            times = e[side]["times_ns"]
            cells = [fmt_time(times[str(n)]) if str(n) in times else "—" for n in SIZES]
            name = e["operation"] if side == "list" else e["peer_operation"]
            lines.append("| " + " | ".join([name, title] + cells) + " |")
    return lines


def write_markdown(path, figures, context, args):
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in context.get("caches", []))
    out = ["# Growth of each member's cost, the list beside std::vector", "",
           f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/growth`; "
           f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz "
           f"({caches}); suite pinned to CPU {args.core}.",
           f"- Each size in a process of its own, its cases' repetitions in one random order; "
           f"the fastest of {args.repetitions} repetitions of at least {args.min_time} s of CPU "
           f"time per run, of 5 for a case estimated above 10 ms per run, of 3 above 1 s.",
           f"- A case runs at a size when its estimated time per run there is at most "
           f"{args.cap:g} s: the time at the size before, grown by the slope of the last two "
           "sizes (held between 1 and 3). The notes name what was left out.",
           "- Exponent: the least-squares slope of log time against log n over the sizes that "
           "both the list and std::vector ran; 1 is linear, 2 quadratic. The peer is std::vector "
           "of the same smart pointers with the idiomatic algorithm, as its users write it; "
           "SortVerified is set beside std::vector's Sort.",
           f"- A list exponent more than {FINDING_MARGIN} above its peer's is a finding (bold).",
           "- The same figures as JSON: growth.json, which `bench/probe/run --growth` checks with "
           "a program of its own (growth-probe.md).",
           "", "## Exponents", ""] + exponent_table(figures, args.cap) + [
           "", "## Findings", ""] + finding_lines(figures) + [
           "", "## Time per run", ""] + time_table(figures)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def list_cases(suite):
    listed = subprocess.run([suite, "--benchmark_list_tests=true",
                             f"--benchmark_filter=[.]growth/"], check=True, text=True,
                            capture_output=True).stdout.split()
    return [name for name in listed if name.count("/") == 2]


def run_suite(args, names, reps, out):
    pattern = "^(" + "|".join(re.escape(name) for name in names) + ")$"
    command = [args.suite, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={reps}",
               f"--benchmark_min_time={args.min_time}", "--benchmark_display_aggregates_only=true",
               "--benchmark_enable_random_interleaving=true", f"--benchmark_out={out}",
               "--benchmark_out_format=json", "--benchmark_format=console"]
    if args.core is not None:
        command = ["taskset", "-c", str(args.core)] + command
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(f"growth: the suite failed at {out}")
    return load(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--suite", required=True, help="the ZYMBenchSuite program")
    parser.add_argument("--work", required=True, help="directory of the suite's JSON outputs")
    parser.add_argument("--json", required=True, help="the figures, for the probe")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--min-time", default="0.02")
    parser.add_argument("--cap", type=float, default=10.0, help="seconds per run at most")
    parser.add_argument("--core", help="CPU to pin the suite to")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    cases = list_cases(args.suite)
    order = members(cases)
    sizes = [int(n) for n in args.sizes.split(",")]
    times, reps, skipped = {}, {}, {}  # {(operation, container): {n: ...}}
    context = {}
    for n in sizes:
        groups = {}  # repetitions: names
        for name in cases:
            operation, container, size = name.split("/")
            if int(size) != n:
                continue
            key = (operation[: -len(SUFFIX)], container)
            guess = estimate(sorted(times.get(key, {}).items()), n)
            if guess > args.cap * 1e9:
                skipped.setdefault(key, {})[n] = guess
                continue
            groups.setdefault(repetitions_for(guess, args.repetitions), []).append(name)
        for count, names in sorted(groups.items()):
            print(f"growth: n = {n}, {len(names)} cases, {count} repetitions", flush=True)
            table, _, context = run_suite(args, names, count, f"{args.work}/{n}-{count}.json")
            for (operation, size), measured in table.items():
                for container, (ns, _) in measured.items():
                    key = (operation[: -len(SUFFIX)], container)
                    times.setdefault(key, {})[size] = ns
                    reps.setdefault(key, {})[size] = count
    missing = sorted(f"{op}/{c}" for op, _ in order for c in ("list", "vector")
                     if (op, c) in times and len(times[(op, c)]) + len(skipped.get((op, c), {}))
                     < len(sizes))
    if missing:
        print(f"growth: cases without a result: {', '.join(missing)}", file=sys.stderr)
        return 1

    figures = summarise(times, reps, skipped, order)
    with open(args.json, "w") as f:
        json.dump({"generated": f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC",
                   "cpu_mhz": context.get("mhz_per_cpu"), "min_time": args.min_time,
                   "cap_seconds": args.cap, "finding_margin": FINDING_MARGIN,
                   "members": figures}, f, indent=1)
        f.write("\n")
    write_markdown(args.markdown, figures, context, args)
    for line in exponent_table(figures, args.cap) + [""] + finding_lines(figures):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
