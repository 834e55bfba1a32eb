#!/usr/bin/env python3
"""Turns graytest_bench's Google Benchmark JSON into the table (stdout and
table.md), the figures (bench.csv, bench.json) and the plot (bench.png).

usage: report.py RAW_JSON OUT_DIR
"""
import csv
import json
import os
import sys

SIZES = ["64x64", "256x256", "640x480", "1024x1024", "2048x2048", "4096x4096"]


def load(raw_path):
    with open(raw_path) as f:
        raw = json.load(f)
    stats = {}  # (routine, size) -> {"median": {...}, "min": {...}, "max": {...}, "label": str}
    for b in raw["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        parts = b["run_name"].split("/")
        key = (parts[0], parts[1])
        entry = stats.setdefault(key, {})
        entry[b["aggregate_name"]] = b
        if b.get("label"):
            entry["label"] = b["label"]
    return raw.get("context", {}), stats


def rows_of(stats):
    # In the order the bench lists them (random interleaving shuffles the JSON).
    order = {}
    for (routine, _), e in stats.items():
        order.setdefault(routine, e["median"].get("family_index", 0))
    routines = sorted(order, key=lambda r: order[r])
    rows = []
    for size in SIZES:
        def median_cpp(name):
            e = stats.get((name, size))
            return e["median"]["tsc_per_px"] if e else None
        sse3 = median_cpp("grayscale_sse3")
        copies = [c for c in (median_cpp("copy"), median_cpp("copy_nt")) if c]
        limit = min(copies) if copies else None
        for routine in routines:
            e = stats.get((routine, size))
            if not e:
                continue
            cpp = e["median"]["tsc_per_px"]
            rows.append({
                "routine": routine,
                "size": size,
                "pixels": int(e["median"]["pixels"]),
                "tsc_per_px_median": cpp,
                "tsc_per_px_min": e["min"]["tsc_per_px"],
                "tsc_per_px_max": e["max"]["tsc_per_px"],
                "cv_percent": 100.0 * e["cv"]["tsc_per_px"] if "cv" in e else None,
                "gb_per_s_median": e["median"]["GBps"],
                "speed_vs_sse3": sse3 / cpp if sse3 else None,
                "speed_vs_copy_limit": limit / cpp if limit else None,
                "note": e.get("label", ""),
            })
    return routines, rows


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def table(rows):
    head = ("| routine | size | TSC cycles/px (median) | min–max | GB/s | × sse3 | × copy limit | note |\n"
            "|---|---|---:|---:|---:|---:|---:|---|\n")
    lines = []
    for r in rows:
        lines.append(f"| {r['routine']} | {r['size']} | {fmt(r['tsc_per_px_median'], 3)} | "
                     f"{fmt(r['tsc_per_px_min'], 3)}–{fmt(r['tsc_per_px_max'], 3)} | {fmt(r['gb_per_s_median'])} | "
                     f"{fmt(r['speed_vs_sse3'])} | {fmt(r['speed_vs_copy_limit'])} | {r['note']} |")
    return head + "\n".join(lines) + "\n"


def goals(context, stats):
    fast = "fast_" + context.get("fast_isa", "avx2")
    out = []

    def cpp(name, size):
        e = stats.get((name, size))
        return e["median"]["tsc_per_px"] if e else None

    goals = [
        (1, "640x480", "libyuv_ARGBGrayTo", "libyuv ARGBGray's", 1.25),
        (2, "4096x4096", "copy_nt", "the non-temporal copy's", 0.9),
    ]
    for number, size, peer, peer_text, goal in goals:
        f, p = cpp(fast, size), cpp(peer, size)
        if f and p:
            ratio = p / f
            out.append(f"goal {number}: {fast} at {size} is {ratio:.2f}x {peer_text} throughput "
                       f"(goal >= {goal}): {'met' if ratio >= goal else 'NOT met'}")
        else:
            out.append(f"goal {number}: not measured ({peer} or the fast routine missing)")
    return out


def plot(routines, rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(10, 6.5))
    ax.set_prop_cycle(color=plt.get_cmap("tab20").colors)  # more routines than tab10 has colours
    for routine in routines:
        pts = [r for r in rows if r["routine"] == routine]
        xs = [r["pixels"] for r in pts]
        ys = [r["tsc_per_px_median"] for r in pts]
        lo = [r["tsc_per_px_median"] - r["tsc_per_px_min"] for r in pts]
        hi = [r["tsc_per_px_max"] - r["tsc_per_px_median"] for r in pts]
        style = "--" if routine.startswith("copy") else "-"
        ax.errorbar(xs, ys, yerr=[lo, hi], fmt=style + "o", markersize=4, capsize=3, label=routine)
    ax.set_xscale("log")
    ax.set_yscale("log")
    pixel_counts = sorted({r["pixels"] for r in rows})
    ax.set_xticks(pixel_counts)
    ax.set_xticklabels([s for s in SIZES][:len(pixel_counts)], rotation=20)
    ax.minorticks_off()
    ax.set_xlabel("image size (pixels, log scale)")
    ax.set_ylabel("time-stamp cycles per pixel (median, bars min–max; log scale)")
    ax.set_title("graytest bench: gray conversion and copies, lower is faster")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    raw_path, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    context, stats = load(raw_path)
    routines, rows = rows_of(stats)

    with open(os.path.join(out_dir, "bench.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        w.writeheader()
        w.writerows(rows)
    with open(os.path.join(out_dir, "bench.json"), "w") as f:
        json.dump({"context": context, "results": rows}, f, indent=1)

    text = []
    text.append(f"host: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
                f"{context.get('mhz_per_cpu', '?')} MHz; fast routine variant: {context.get('fast_isa', '?')}")
    if context.get("skipped"):
        text.append("skipped: " + context["skipped"])
    text.append("TSC cycles/px: time-stamp counter cycles per pixel, median of the repetitions "
                "(min–max beside it). GB/s: bytes read plus written per second (8 a pixel; "
                "OpenCV writes 1 byte a pixel: 5). × sse3: speed against grayscale_sse3; "
                "× copy limit: speed against the faster of copy and copy_nt at that size.")
    text.append("")
    text.append(table(rows))
    text.extend(goals(context, stats))
    report = "\n".join(text) + "\n"
    with open(os.path.join(out_dir, "table.md"), "w") as f:
        f.write(report)
    sys.stdout.write(report)

    plot(routines, rows, os.path.join(out_dir, "bench.png"))
    print(f"plot: {os.path.join(out_dir, 'bench.png')}")


if __name__ == "__main__":
    main()
