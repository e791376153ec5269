#!/usr/bin/env python3
"""Sets the probe's growth exponents beside the published ones (bench/results/growth.json),
member by member, over the same sizes, with pass or fail."""
import argparse
import datetime
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from growth import FINDING_MARGIN, exponent  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("published")
    parser.add_argument("probe", nargs="+", help="the probe's JSON outputs")
    parser.add_argument("--tolerance", type=float, default=0.05,
                        help="largest difference of an exponent (absolute)")
    parser.add_argument("--markdown", required=True)
    args = parser.parse_args()

    published = json.load(open(args.published))
    measured = {}
    for path in args.probe:
        for f in json.load(open(path))["figures"]:
            measured[(f["operation"], f["n"])] = f
    rows, failed, total, disagree = [], 0, 0, 0
    for m in published["members"]:
        case = f"{m['operation']}.growth"
        points = {side: [(n, measured[(case, n)][f"{side}_ns"]) for n in m["sizes"]
                         if (case, n) in measured] for side in ("list", "peer")}
        mine = {side: exponent(points[side]) if len(points[side]) == len(m["sizes"]) else None
                for side in points}
        cells = []
        for side in ("list", "peer"):
            total += 1
            theirs, value = m[f"{side}_exponent"], mine[side]
            ok = value is not None and theirs is not None and abs(value - theirs) <= args.tolerance
            failed += not ok
            cells += [f"{theirs:.2f}" if theirs is not None else "—",
                      f"{value:.2f}" if value is not None else "—",
                      f"{value - theirs:+.2f}" if value is not None and theirs is not None else "—",
                      "pass" if ok else "**fail**"]
        finding = (mine["list"] is not None and mine["peer"] is not None
                   and mine["list"] - mine["peer"] > FINDING_MARGIN)
        disagree += finding != m["finding"]
        sizes = f"{m['sizes'][0]:,} – {m['sizes'][-1]:,}".replace(",", " ") if m["sizes"] else "—"
        rows.append(f"| {m['operation']} | {sizes} | " + " | ".join(cells) +
                    f" | {'yes' if m['finding'] else 'no'} / {'yes' if finding else 'no'} |")
    out = ["# Published growth exponents checked by an independent program", "",
           f"- Generated {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC by `bench/probe/run "
           f"--growth` against the figures of {published.get('generated', '?')}.",
           "- The probe, built against the installed package with a feature module of its own "
           "and a harness of its own, runs every member at the sizes and repetitions of the "
           "published figures; each exponent is the least-squares slope of log time against log "
           "n of its fastest repetitions, over the same sizes.",
           f"- An exponent passes when the probe's is within {args.tolerance:.2f} of it: "
           f"{total - failed} of {total} pass; the probe and the published figures differ on "
           f"{disagree} finding(s) (list exponent above std::vector's by more than "
           f"{FINDING_MARGIN}), which a difference within the tolerance can tip.", "",
           "| Member | sizes | list published | list probe | difference | | std::vector published "
           "| std::vector probe | difference | | finding, published / probe |",
           "|---|---|---|---|---|---|---|---|---|---|---|"] + rows
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(rows))
    print(f"probe growth: {total - failed} of {total} exponents within {args.tolerance:.2f}; "
          f"{disagree} finding(s) differ")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
