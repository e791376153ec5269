#!/usr/bin/env python3
"""Turns the stride cases of the suite (Intersection.strideS/container/n and
ObjectWalk.strideS/vector/n) into a Markdown table: each time over the same case's at 64 bytes,
and the list over its hash-set peer."""
import argparse
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import fmt_time, load  # noqa: E402

REFERENCE = 64
# At most this many times the list's time at 64 bytes, and at most its peer's.
LIMIT_OVER_REFERENCE = 1.5
LIMIT_OVER_PEER = 1.0


def stride_of(operation):
    return int(operation.rsplit("stride", 1)[1])


def stride_name(stride):
    for unit, size in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if stride >= size and stride % size == 0:
            return f"{stride // size} {unit}"
    return f"{stride:,} B".replace(",", " ")


def ratio(value, base, limit):
    if value is None or not base:
        return "–"
    text = f"{value / base:.2f}"
    return f"**{text}**" if value / base > limit else text


def added_ratio(case, reference):
    """The list's time over its time at the reference stride, less the same for the peer."""
    try:
        added = [case[c] - reference[c] for c in ("list", "vector")]
    except (KeyError, TypeError):
        return "–"
    return f"{added[0] / added[1]:.2f}" if stride_positive(added) else "–"


def stride_positive(added):
    # Only where the stride costs both a measurable time; below that the ratio is noise.
    return all(a > 0 for a in added)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("json")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--repetitions", default="?")
    parser.add_argument("--min-time", default="?")
    parser.add_argument("--core", default="?")
    args = parser.parse_args()
    table, order, context = load(args.json)
    times = {}
    for operation, n in order:
        if ".stride" in operation:
            cases = table[(operation, n)]
            row = times.setdefault((stride_of(operation), n), {})
            if operation.startswith("ObjectWalk"):
                row["walk"] = cases.get("vector", (None,))[0]
            else:
                row.update({c: cases.get(c, (None,))[0] for c in ("list", "vector")})
    strides = sorted({s for s, _ in times})
    sizes = sorted({n for _, n in times})
    lines = [
        "# The intersection at regular address strides",
        "",
        f"{datetime.date.today().isoformat()}; {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, pinned to CPU {args.core}; the fastest of "
        f"{args.repetitions} repetitions of at least {args.min_time} s each, run one after "
        "another. Written by `bench/strides`.",
        "",
        "Both lists of n hold n/2 common objects; the first holds its objects in allocation "
        "order, one every S bytes, the second in a random order. \"peer\" is std::vector with "
        "absl::flat_hash_set, which pays the same identity query per element. \"walk\" reads "
        "each element's object once per list, no call and no write: what reaching the objects "
        "costs by itself. Each time is set against the same case's at "
        f"{REFERENCE} bytes; a bold figure breaks the list's bound ({LIMIT_OVER_REFERENCE}× its "
        f"time at {REFERENCE} bytes, {LIMIT_OVER_PEER}× its peer). \"added\" is the time that "
        f"the stride adds to each container's at {REFERENCE} bytes, the list's over the peer's.",
        "",
        "| stride | n | list | peer | walk | list ÷ list at 64 B | peer ÷ peer at 64 B "
        "| walk ÷ walk at 64 B | list ÷ peer | added: list ÷ peer |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for stride in strides:
        for n in sizes:
            case = times.get((stride, n))
            if not case:
                continue
            reference = times.get((REFERENCE, n), {})
            lines.append(
                f"| {stride_name(stride)} | {n:,} | ".replace(",", " ")
                + " | ".join([fmt_time(case[c]) if case.get(c) else "–"
                              for c in ("list", "vector", "walk")]
                             + [ratio(case.get("list"), reference.get("list"), LIMIT_OVER_REFERENCE),
                                ratio(case.get("vector"), reference.get("vector"), float("inf")),
                                ratio(case.get("walk"), reference.get("walk"), float("inf")),
                                ratio(case.get("list"), case.get("vector"), LIMIT_OVER_PEER),
                                added_ratio(case, reference)])
                + " |")
    with open(args.markdown, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
