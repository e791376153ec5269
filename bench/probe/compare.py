#!/usr/bin/env python3
"""Sets the probe's ratios beside the published ones, figure by figure, with pass or fail."""
import argparse
import datetime
import json
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("published")
    parser.add_argument("probe", nargs="+", help="the probe's JSON outputs")
    parser.add_argument("--tolerance", type=float, default=0.10)
    parser.add_argument("--markdown", required=True)
    args = parser.parse_args()

    published = json.load(open(args.published))
    measured = {}
    for path in args.probe:
        for f in json.load(open(path))["figures"]:
            measured[(f["operation"], f["n"])] = f
    rows, failed, total = [], 0, 0
    for f in published["figures"]:
        mine = measured.get((f["operation"], f["n"]))
        for kind, title in (("peer", "list ÷ std::vector"), ("limit", "list ÷ contract limit")):
            if kind == "limit" and f["limit"] is None:
                continue
            total += 1
            value = mine[kind] if mine else None
            ok = value is not None and abs(value / f[kind] - 1) <= args.tolerance
            failed += not ok
            rows.append(f"| {f['operation']} | {f['n']:,} | {title} | {f[kind]:.2f} | "
                        .replace(",", " ") +
                        (f"{value:.2f} | {value / f[kind] - 1:+.1%} | " if value else "— | — | ") +
                        ("pass" if ok else "**fail**") + " |")
    out = ["# Published figures checked by an independent program", "",
           f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/probe/run` "
           f"against the figures of {published.get('generated', '?')}.",
           "- The probe is built against the installed package with a feature module of its own "
           "and measures as the suite does, with a harness of its own: pinned to one core, "
           "repetitions of at least the suite's minimum time in thread CPU time, all of them in "
           "one random order, inputs that consume their input on copies prepared off the clock; "
           "each ratio divides the fastest repetitions' times per run.",
           f"- A figure passes when the probe's ratio is within {args.tolerance:.0%} of it: "
           f"{total - failed} of {total} pass.", "",
           "| Operation | n | ratio | published | probe | difference | |",
           "|---|---|---|---|---|---|---|"] + rows
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(rows))
    print(f"probe: {total - failed} of {total} figures within {args.tolerance:.0%}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
