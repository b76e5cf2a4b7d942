#!/usr/bin/python3
"""Requests per second at the server over a fleet simulation run, from fleet_sim's CSV.

    bench/fleet_sim/plot_fleet.py fleet.csv fleet.png [--poll 20] [--title TEXT] [--before other.csv]

The outage (seconds the server was down) is shaded, and a dashed line marks twice the steady rate
(the mean of the 60 s before the outage), the most the first minute after it should see. With --before, a second run's requests are
drawn beside the first one's, so a change can be seen against the same timeline.
"""
import argparse
import csv

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read(name):
    with open(name, newline="") as f:
        rows = list(csv.DictReader(f))
    return ([int(r["second"]) for r in rows], [int(r["requests"]) for r in rows],
            [int(r["server_up"]) for r in rows])


def outages(seconds, up):
    spans, begin = [], None
    for s, u in zip(seconds, up):
        if not u and begin is None:
            begin = s
        elif u and begin is not None:
            spans.append((begin, s))
            begin = None
    if begin is not None:
        spans.append((begin, seconds[-1] + 1))
    return spans


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("csv")
    parser.add_argument("png")
    parser.add_argument("--before", help="a run to draw beside this one")
    parser.add_argument("--label", default="requests/s")
    parser.add_argument("--before-label", default="before")
    parser.add_argument("--title", default="Requests per second at the content server")
    args = parser.parse_args()

    seconds, requests, up = read(args.csv)
    fig, ax = plt.subplots(figsize=(11, 4.5), dpi=100)
    spans = outages(seconds, up)
    for i, (a, b) in enumerate(spans):
        ax.axvspan(a, b, color="0.85", label="server down" if i == 0 else None)
    if spans and spans[0][0] > 0:
        window = requests[max(0, spans[0][0] - 60):spans[0][0]]
        steady = sum(window) / len(window)
        ax.axhline(2 * steady, color="0.3", linestyle="--", linewidth=0.8,
                   label=f"2 x steady ({2 * steady:.0f}/s)")
    if args.before:
        bs, br, _ = read(args.before)
        ax.plot(bs, br, color="tab:red", linewidth=0.8, alpha=0.8, label=args.before_label)
    ax.plot(seconds, requests, color="tab:blue", linewidth=0.8, label=args.label)
    ax.set_xlabel("seconds from the start of the run")
    ax.set_ylabel("requests per second")
    ax.set_title(args.title)
    ax.set_xlim(0, seconds[-1] + 1)
    ax.set_ylim(bottom=0)
    ax.legend(loc="upper left")
    ax.grid(True, linewidth=0.3)
    fig.tight_layout()
    fig.savefig(args.png)


if __name__ == "__main__":
    main()
