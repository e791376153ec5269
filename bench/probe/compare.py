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
    parser.add_argument("--again", nargs="+", default=[],
                        help="the JSON outputs of a second probe run, set beside the first to "
                             "show how far the probe reproduces itself")
    parser.add_argument("--tolerance", type=float, default=0.10)
    parser.add_argument("--markdown", required=True)
    args = parser.parse_args()

    published = json.load(open(args.published))

    def figures(paths):
        found = {}
        for path in paths:
            for f in json.load(open(path))["figures"]:
                found[(f["operation"], f["n"])] = f
        return found

    measured, again = figures(args.probe), figures(args.again)
    rows, failed, total, unsteady = [], 0, 0, 0
    for f in published["figures"]:
        mine = measured.get((f["operation"], f["n"]))
        for kind, title in (("peer", "list ÷ std::vector"), ("limit", "list ÷ contract limit")):
            if kind == "limit" and f["limit"] is None:
                continue
            total += 1
            value = mine[kind] if mine else None
            ok = value is not None and abs(value / f[kind] - 1) <= args.tolerance
            failed += not ok
            second = again.get((f["operation"], f["n"]), {}).get(kind)
            steady = ""
            if args.again:
                if value and second:
                    drift = second / value - 1
                    unsteady += abs(drift) > args.tolerance
                    steady = f" {second:.2f} ({drift:+.1%}) |"
                else:
                    steady = " — |"
            rows.append(f"| {f['operation']} | {f['n']:,} | {title} | {f[kind]:.2f} | "
                        .replace(",", " ") +
                        (f"{value:.2f} | {value / f[kind] - 1:+.1%} | " if value else "— | — | ") +
                        ("pass" if ok else "**fail**") + " |" + steady)
    out = ["# Published figures checked by an independent program", "",
           f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/probe/run` "
           f"against the figures of {published.get('generated', '?')}.",
           "- The probe is built against the installed package with a feature module of its own "
           "and measures as the suite does, with a harness of its own: pinned to one core, "
           "repetitions of at least the suite's minimum time in thread CPU time, all of them in "
           "one random order, work that consumes its input on copies prepared off the clock; "
           "each ratio divides the fastest repetitions' times per run (the median repetitions' "
           "for a cold case).",
           f"- A figure passes when the probe's ratio is within {args.tolerance:.0%} of it: "
           f"{total - failed} of {total} pass."] + (
           [f"- A second run of the probe, straight after the first, shows how far the machine "
            f"lets a figure reproduce at all: {unsteady} of {total} of its ratios differ from "
            f"the first run's by more than {args.tolerance:.0%}."] if args.again else []) + [
           "",
           "| Operation | n | ratio | published | probe | difference | |" +
           (" probe again |" if args.again else ""),
           "|---|---|---|---|---|---|---|" + ("---|" if args.again else "")] + rows
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(rows))
    print(f"probe: {total - failed} of {total} figures within {args.tolerance:.0%}" +
          (f"; its second run differs from its first by more than that on {unsteady}"
           if args.again else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
