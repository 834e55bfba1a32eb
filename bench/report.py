#!/usr/bin/env python3
"""Turns graytest_bench's JSON (Google Benchmark's, or the self-timed build's
in the same shape) into the table (stdout and table.md), the figures
(bench.csv, bench.json) and the plot (bench.png, drawn by gnuplot).

usage: report.py RAW_JSON OUT_DIR [--no-plot]
The load readings come from loadavg.txt beside RAW_JSON, when it is there.
"""
import csv
import json
import math
import os
import re
import shutil
import subprocess
import sys

# Each goal holds a routine against a peer at one size, by the routine's
# throughput against the peer's in the pairs the bench times together (the
# sides taking turns in short slices, under the same load): the median of the
# repetitions' ratios, with the lowest and highest beside it. "fast" is the
# single-threaded fast routine's best variant on the machine.
#   bound: the least median that meets the goal;
#   wine_bound: the same for the self-timed (Win32, under Wine) build;
#   every_thread_count: judged at each thread count from 1 to all, met when
#     every one is.
# The all-core limit is the fastest of copies on threads of their own
# (ALL_CORE_COPIES), which share no code with the routine's pool: each copy
# is paired with the routine on its own, and the limit is the copy whose
# pair has the lowest median.
ALL_CORE_LIMIT = "all_core_limit"
ALL_CORE_COPIES = ("copy_nt_threads", "copy_nt_threads_1m", "copy_nt_threads_own", "memcpy_threads")
LIMIT_TEXT = "the all-core limit's"
GOALS = [
    dict(number=1, routine="fast", size="640x480", peer="libyuv_ARGBGrayTo", peer_text="libyuv ARGBGray's",
         bound=1.25),
    dict(number=2, routine="fast", size="4096x4096", peer="copy_nt", peer_text="the non-temporal copy's",
         bound=0.9),
    dict(number=3, routine="fast_threads", size="4096x4096", peer=ALL_CORE_LIMIT, peer_text=LIMIT_TEXT,
         bound=0.95, wine_bound=0.9, every_thread_count=True),
    dict(number=4, routine="fast_threads", size="8192x8192", peer=ALL_CORE_LIMIT, peer_text=LIMIT_TEXT,
         bound=0.95, wine_bound=0.9, every_thread_count=True),
    dict(number=5, routine="fast_threads", size="640x480", peer="opencv_all_threads",
         peer_text="OpenCV's threaded one-byte cvtColor's", bound=2.0),
]
# Pairs the table reports beside the goals, on every thread: no bound.
FIGURES_BESIDE = [
    dict(routine="copy_nt_pool", size="4096x4096", peer=ALL_CORE_LIMIT, peer_text=LIMIT_TEXT,
         why="the pool's own cost: the same copy on fast_threads' pool, in its chunks"),
    dict(routine="copy_nt_pool", size="8192x8192", peer=ALL_CORE_LIMIT, peer_text=LIMIT_TEXT,
         why="the same"),
    dict(routine="fast_threads", size="4096x4096", peer="opencv_merge_threads",
         peer_text="OpenCV's same bytes' (cvtColor, then merge of 4 planes, on every thread)",
         why="the same work"),
]
# A figure this close to its bound (either side) may get the other verdict
# in the next run: the verdict line says so.
CLOSE_TO_BOUND = 0.05
# Where 256-bit operations run as two 128-bit halves (AMD family 15h, and
# family 17h below model 30h: Zen 1 and Zen+), goal 1 asks for parity.
SPLIT_256_GOAL_1 = 1.0


def splits_256_bit(cpu_model):
    m = re.search(r"\(family (\d+), model (\d+)\)", cpu_model or "")
    if not m or "AMD" not in cpu_model:
        return False
    family, model = int(m.group(1)), int(m.group(2))
    return family == 0x15 or (family == 0x17 and model < 0x30)


# The figures of a repetition. Their aggregates min and max are, in both
# drivers, the lowest and the highest value of each figure on its own: min
# tsc_per_px is the fastest repetition's, min GBps the slowest's.
FIGURES = ("tsc_per_px", "GBps", "ratio", "peer_tsc_per_px")


def check_spread(name, entry):
    """ValueError unless each figure's min <= median <= max: a driver that
    took a figure's min from another figure's extreme (min GBps from the
    fastest repetition) would make the table's spreads lie."""
    if not all(a in entry for a in ("median", "min", "max")):
        return
    for figure in FIGURES:
        values = [entry[a].get(figure) for a in ("min", "median", "max")]
        if None not in values and not values[0] <= values[1] <= values[2]:
            raise ValueError(f"{name}: {figure} has min {values[0]:g}, median {values[1]:g}, max "
                             f"{values[2]:g}; min and max must be its lowest and highest over the repetitions")


def load(raw_path):
    """The routines' aggregates by (routine, size), and the pairs' by
    (routine, peer, size, threads); ValueError where a figure's min and max
    are not its lowest and highest."""
    with open(raw_path) as f:
        raw = json.load(f)
    # Google Benchmark gives no aggregates of a single repetition: then its
    # one run is the median, the lowest and the highest.
    aggregated = {b["run_name"] for b in raw["benchmarks"] if b.get("run_type") == "aggregate"}
    benchmarks = []
    for b in raw["benchmarks"]:
        if b.get("run_type") == "aggregate":
            benchmarks.append(b)
        elif b.get("run_type") == "iteration" and b["run_name"] not in aggregated:
            benchmarks += [dict(b, aggregate_name=a) for a in ("median", "min", "max")]
    stats, pairs = {}, {}
    for b in benchmarks:
        parts = b["run_name"].split("/")
        if parts[0] == "pair":
            entry = pairs.setdefault((parts[1], parts[2], parts[3], int(parts[4])), {})
        else:
            entry = stats.setdefault((parts[0], parts[1]), {})
        entry[b["aggregate_name"]] = b
        if b.get("label"):
            entry["label"] = b["label"]
    for key, entry in stats.items():
        check_spread("/".join(key), entry)
    for key, entry in pairs.items():
        check_spread("pair/" + "/".join(str(k) for k in key), entry)
    return raw.get("context", {}), stats, pairs


def load_average(path):
    """The machine's load at the start and the end of the run, from the lines
    "start: ..." and "end: ..." that scripts/bench.sh wrote there (each a copy
    of /proc/loadavg, read when the bench was not running), and the busy loops
    it ran beside the bench ("beside: N", --beside-load), or {}. The loops ran
    at both readings: they are not counted among the other tasks."""
    readings, beside = {}, 0
    try:
        with open(path) as f:
            lines = f.read().splitlines()
        for line in lines:
            when, _, value = line.partition(":")
            if when == "beside":
                beside = int(value)
        for line in lines:
            when, _, value = line.partition(":")
            fields = value.split()
            if when in ("start", "end") and len(fields) >= 4 and "/" in fields[3]:
                running = int(fields[3].split("/")[0])
                # The reader (cat) is one of the running tasks.
                readings[when] = ([float(x) for x in fields[:3]], max(running - 1 - beside, 0))
    except (OSError, ValueError):
        return {}
    if readings and beside:
        readings["beside"] = beside
    return readings


# The machine was busy when, besides the reading itself, at least this many
# tasks were running at the start or the end (the bench was not running
# then): each takes a processor from the threaded routines.
BUSY_OTHER_TASKS = 2


def load_lines(readings, cpus):
    if not readings:
        return ["load: not recorded"]
    parts = []
    for when in ("start", "end"):
        if when in readings:
            averages, others = readings[when]
            parts.append(f"{' '.join(f'{a:.2f}' for a in averages)} at the {when} ({others} other task(s) running)")
    line = "load average (1, 5, 15 minutes): " + "; ".join(parts)
    busy = [when for when in ("start", "end") if when in readings and readings[when][1] >= BUSY_OTHER_TASKS]
    if busy:
        line += (f". The machine was busy (at least {BUSY_OTHER_TASKS} other tasks running on "
                 f"{cpus or '?'} CPUs): single figures moved with it; the goals' paired ratios less so.")
    else:
        line += ". Besides the busy loops, the machine was quiet." if readings.get("beside") else \
            ". The machine was quiet."
    lines = [line]
    if readings.get("beside"):
        n = readings["beside"]
        lines.insert(0, f"beside load: {n} busy loop(s) ran beside the bench from start to end "
                        f"(scripts/bench.sh --beside-load={n}); the load averages hold them, the other tasks do not")
    return lines


def tsc_mhz(context):
    try:
        return float(context.get("tsc_mhz", ""))
    except ValueError:
        return None


def rows_of(context, stats):
    # In the order the bench lists them (random interleaving shuffles the JSON).
    order = {}
    for (routine, _), e in stats.items():
        order.setdefault(routine, e["median"].get("family_index", 0))
    routines = sorted(order, key=lambda r: order[r])
    mhz = tsc_mhz(context)
    rows = []
    pixels = {size: e["median"]["pixels"] for (_, size), e in stats.items()}
    for size in sorted(pixels, key=pixels.get):
        def median_cpp(name):
            e = stats.get((name, size))
            return e["median"]["tsc_per_px"] if e else None
        sse3 = median_cpp("grayscale_sse3")
        copies = [c for c in (median_cpp("copy"), median_cpp("copy_nt")) if c]
        limit = min(copies) if copies else None
        limits = [c for c in (median_cpp(n) for n in ALL_CORE_COPIES) if c]
        all_core = min(limits) if limits else None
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
                "ns_per_px_median": 1000.0 * cpp / mhz if mhz else None,
                "cv_percent": 100.0 * e["cv"]["tsc_per_px"] if "cv" in e else None,
                "gb_per_s_median": e["median"]["GBps"],
                "speed_vs_sse3": sse3 / cpp if sse3 else None,
                "speed_vs_copy_limit": limit / cpp if limit else None,
                "speed_vs_all_core_limit": all_core / cpp if all_core else None,
                "note": e.get("label", ""),
            })
    return routines, rows


def fmt(x, digits=2):
    return "-" if x is None else f"{x:.{digits}f}"


def table(rows):
    head = ("| routine | size | TSC cycles/px (median) | GB/s | min–max | ns/px | × sse3 | × copy limit "
            "| × all-core limit | note |\n"
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n")
    lines = []
    for r in rows:
        lines.append(f"| {r['routine']} | {r['size']} | {fmt(r['tsc_per_px_median'], 3)} | "
                     f"{fmt(r['gb_per_s_median'])} | "
                     f"{fmt(r['tsc_per_px_min'], 3)}–{fmt(r['tsc_per_px_max'], 3)} | "
                     f"{fmt(r['ns_per_px_median'], 3)} | "
                     f"{fmt(r['speed_vs_sse3'])} | {fmt(r['speed_vs_copy_limit'])} | "
                     f"{fmt(r['speed_vs_all_core_limit'])} | {r['note']} |")
    return head + "\n".join(lines) + "\n"


def judged(ratio, goal):
    """The ratio as printed (cut, not rounded, to three decimals) and whether
    it meets the goal: a goal has at most three decimals, so the printed
    figure and the verdict always agree (0.8967 is 0.896, not met)."""
    printed = cut(ratio)
    return printed, float(printed) >= goal


def cut(x):
    """x cut (not rounded) to three decimals."""
    return f"{math.floor(x * 1000) / 1000:.3f}"


def paired(entry):
    """(median, lowest, highest) of a pair's ratios."""
    return tuple(entry[a]["ratio"] for a in ("median", "min", "max"))


def routines_of(peer):
    """The routines a peer stands for: the all-core limit's copies, or itself."""
    return ALL_CORE_COPIES if peer == ALL_CORE_LIMIT else (peer,)


def against_peer(pairs, name, peer, size):
    """(median, lowest, highest, copy) by thread count of the routine's pairs
    with its peer at that size; for the all-core limit, of the pair of the
    copy with the lowest median at each count (copy names it; else None)."""
    copies = routines_of(peer)
    found = {}
    for (r, p, z, t), entry in pairs.items():
        if (r, z) == (name, size) and p in copies:
            figures = paired(entry) + (p if peer == ALL_CORE_LIMIT else None,)
            if t not in found or figures[0] < found[t][0]:
                found[t] = figures
    return found


def against(copy):
    return f" ({copy})" if copy else ""


def at_count(figures):
    median, low, high, copy = figures
    return f"{cut(median)} ({cut(low)}-{cut(high)}{', ' + copy if copy else ''})"


def least(goal, split, wine):
    """The median that meets the goal, and why, if it is not plain."""
    if goal["number"] == 1 and split:
        return SPLIT_256_GOAL_1, " (this processor runs 256-bit operations as two halves)"
    if wine and "wine_bound" in goal:
        return goal["wine_bound"], " (under Wine)"
    return goal["bound"], ""


def measured(stats, name, size):
    """Whether the run has a routine's row at that size (the all-core limit:
    any of its copies')."""
    return any(stats.get((n, size)) for n in routines_of(name))


def verdict(printed, met, bound):
    close = abs(float(printed) / bound - 1) < CLOSE_TO_BOUND
    return ("met" if met else "NOT met") + (f" (within {CLOSE_TO_BOUND:.0%} of the bound: may flip)" if close else "")


def goals(context, stats, pairs):
    """One line a goal; a goal judged at every thread count a line of its
    counts after it; then the figures beside the goals."""
    fast = "fast_" + context.get("fast_isa", "avx2")
    split = splits_256_bit(context.get("cpu_model"))
    wine = context.get("driver") == "self-timed"
    try:
        all_threads = int(context.get("threads", ""))
    except ValueError:
        all_threads = None
    out = []
    for goal in GOALS:
        number, size, peer = goal["number"], goal["size"], goal["peer"]
        name = fast if goal["routine"] == "fast" else goal["routine"]
        bound, why = least(goal, split, wine)
        head = f"goal {number}: {name} at {size}"
        if not (measured(stats, name, size) and measured(stats, peer, size)):
            out.append(f"goal {number}: not measured ({peer} or {name} not in this run: missing in this build, "
                       "or filtered out)")
            continue
        figures = against_peer(pairs, name, peer, size)
        counts = sorted(figures)
        if not goal.get("every_thread_count"):
            counts = [t for t in counts if t == all_threads] or counts[-1:]
        if not counts:
            out.append(f"{head}: not measured (no paired timing of {name} and {peer} in this run)")
            continue
        if goal.get("every_thread_count"):
            worst = min(counts, key=lambda t: figures[t][0])
            median, low, high, copy = figures[worst]
            printed, met = judged(median, bound)
            out.append(f"{head}, at every thread count from {counts[0]} to {counts[-1]}: lowest {printed}x "
                       f"{goal['peer_text']}{against(copy)} throughput, at {worst} thread(s) (paired, "
                       f"{cut(low)}-{cut(high)}) (goal >= {bound} at every count{why}): {verdict(printed, met, bound)}")
            out.append(f"  goal {number} by thread count (median, lowest-highest, the limit's copy): " +
                       ", ".join(f"{t}: {at_count(figures[t])}" for t in counts))
        else:
            median, low, high, copy = figures[counts[0]]
            printed, met = judged(median, bound)
            out.append(f"{head} is {printed}x {goal['peer_text']}{against(copy)} throughput (paired, "
                       f"{cut(low)}-{cut(high)}) (goal >= {bound}{why}): {verdict(printed, met, bound)}")
    for figure in FIGURES_BESIDE:
        name, peer, size = figure["routine"], figure["peer"], figure["size"]
        figures = against_peer(pairs, name, peer, size)
        counts = [t for t in sorted(figures) if t == all_threads] or sorted(figures)[-1:]
        if counts:
            median, low, high, copy = figures[counts[0]]
            out.append(f"beside: {name} at {size} is {cut(median)}x {figure['peer_text']}{against(copy)} "
                       f"throughput (paired, {cut(low)}-{cut(high)}): {figure['why']}")
    return out


# The self-timed build is the Win32 one, run under Wine.
WINE_NOTE = ("under Wine, the threaded routines' figures hold Wine's cost of waking the pool's threads, "
             "most of all at the small sizes (bench/README.md)")


def header(context, readings=None):
    mhz = tsc_mhz(context)
    lines = [f"processor: {context.get('cpu_model', 'not recorded')}; time-stamp counter "
             f"{f'{mhz:.1f} MHz' if mhz else 'rate not recorded'} (measured against the steady clock); "
             f"fast routine variant: {context.get('fast_isa', '?')}; threaded routines on "
             f"{context.get('threads', '?')} threads"]
    if context.get("driver") == "self-timed":
        lines.append(f"driver: the self-timed loop, {context.get('repetitions', '?')} repetition(s) in random order")
        lines.append(WINE_NOTE + ".")
    else:
        lines.append(f"driver: Google Benchmark, {context.get('repetitions', '?')} repetition(s) interleaved "
                     f"in random order; {context.get('num_cpus', '?')} CPUs")
        if context.get("library_build_type") == "debug":
            lines.append("Google Benchmark is Debian's DEBUG build: that is its own bookkeeping; the timed "
                         "routines are this project's Release build, timed by rdtsc around each call.")
    if context.get("skipped"):
        lines.append("skipped: " + context["skipped"])
    lines += load_lines(readings or {}, context.get("threads"))
    lines.append("TSC cycles/px: time-stamp counter cycles per pixel, median of the repetitions (min–max "
                 "beside it); GB/s: bytes read plus written per second (8 a pixel; OpenCV's one-byte cvtColor "
                 "writes 1 byte a pixel: 5); ns/px: the cycles in time at the TSC rate above. × sse3: speed "
                 "against grayscale_sse3; × copy limit: speed against the faster of copy and copy_nt (one "
                 "thread) at that size; × all-core limit: speed against the fastest of copy_nt_threads, "
                 "copy_nt_threads_1m, copy_nt_threads_own and memcpy_threads, copies on threads of their own "
                 "that share no code with fast_threads' pool. "
                 "The goals are judged on pairs timed together (taking turns in slices of about 5 ms of calls; on "
                 "more than one thread 1 ms apart, and below all bound to the first processors of the mask, both "
                 "sides alike): "
                 "the median of the repetitions' ratios (the peer's cycles over the routine's), lowest-highest "
                 "beside it; against the all-core limit, each copy is paired with the routine on its own, and "
                 "the copy with the lowest median counts.")
    return lines


# Colour and dash per routine: the fast variants solid, the peers dashed, the
# copies dotted, the SSE3 routine and the reference dash-dotted.
STYLE = {
    "grayscale_sse3": ("#000000", 4), "grayscale_ref": ("#8c8c8c", 4),
    "fast_sse2": ("#1f77b4", 1), "fast_ssse3": ("#17becf", 1), "fast_avx2": ("#d62728", 1),
    "fast_avx512": ("#e6550d", 1), "fast_avx512_cached": ("#ff7f0e", 1), "fast_avx512_stream": ("#8c564b", 1),
    "fast_avx2_cached": ("#ff7f0e", 1), "fast_avx2_stream": ("#8c564b", 1),
    "libyuv_ARGBGrayTo": ("#2ca02c", 2), "opencv_1thread": ("#9467bd", 2), "opencv_all_threads": ("#e377c2", 2),
    "opencv_merge_1thread": ("#637939", 2), "opencv_merge_threads": ("#b5cf6b", 2),
    "copy": ("#555555", 3), "copy_nt": ("#bcbd22", 3), "copy_nt_threads": ("#7f7f7f", 3),
    "memcpy_threads": ("#9edae5", 3), "copy_nt_threads_1m": ("#a0a0a0", 3),
    "copy_nt_threads_own": ("#6b6ecf", 3), "copy_nt_pool": ("#c49c94", 3),
    "fast_threads": ("#000075", 1),
}
OTHER_COLOURS = ["#393b79", "#637939", "#8c6d31", "#843c39", "#7b4173"]


COPIES = ("copy", "copy_nt", "copy_nt_threads", "copy_nt_threads_1m", "copy_nt_threads_own", "memcpy_threads",
          "copy_nt_pool")


def gnuplot_script(context, routines, rows, path):
    """Two panels: throughput against the copy limit, and cycles per pixel.
    Each point is the median with a bar from the fastest repetition to the
    slowest; the copies are drawn wide and pale beneath the rest and named at
    their last point, so they can be read where other lines lie on them."""
    pixels = sorted({r["pixels"] for r in rows})
    names = {r["pixels"]: r["size"] for r in rows}
    xtics = ", ".join(f'"{names[p]}" {p}' for p in pixels)
    mhz = tsc_mhz(context)
    title = (f"graytest bench on {context.get('cpu_model', 'an unrecorded processor')}"
             + (f", TSC {mhz:.0f} MHz" if mhz else "")
             + (" (Win32 build, self-timed)" if context.get("driver") == "self-timed" else ""))
    s = []
    for i, routine in enumerate(routines):
        s.append(f"$r{i} << EOD")
        for r in rows:
            if r["routine"] == routine:
                # Against the copy limit, the slowest repetition is the low end.
                limit = (r["speed_vs_copy_limit"] or 0) * r["tsc_per_px_median"]
                relative = [limit / c if limit else "NaN" for c in
                            (r["tsc_per_px_median"], r["tsc_per_px_max"], r["tsc_per_px_min"])]
                s.append(f"{r['pixels']} {' '.join(str(x) for x in relative)} "
                         f"{r['tsc_per_px_median']} {r['tsc_per_px_min']} {r['tsc_per_px_max']}")
        s.append("EOD")
    s += [
        f'set terminal pngcairo size 1500,620 font "DejaVu Sans,11" noenhanced',
        f'set output "{path}"',
        "set multiplot layout 1,2 margins 0.05,0.83,0.17,0.88 spacing 0.07,0",
        f'set label 1 "{title}" at screen 0.44,0.96 center font ",13"',
        'set label 2 "median of the repetitions; bars from the fastest to the slowest; the copies wide and pale, '
        'named at the right' + ("\\n" + WINE_NOTE + '" at screen 0.44,0.028' if context.get("driver") == "self-timed"
                                else '" at screen 0.44,0.02') + ' center font ",9"',
        "set logscale xy",
        f"set xrange [{pixels[0] / 2}:{pixels[-1] * 4}]",
        f"set xtics ({xtics}) rotate by 35 right",
        'set xlabel "image size (pixels, log scale)"',
        "set grid xtics ytics mytics lc rgb '#dddddd'",
        "set mytics 10",
        "set key off",
        "set bars small",
        'set title "throughput relative to the copy limit (higher is faster)"',
        'set ylabel "× the faster copy at that size (log scale)"',
        'set format y "%g"',
        "set ytics (0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10)",
        "set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead lw 1.5 lc rgb '#888888'",
    ]

    def plots(median, low, high):
        parts = []
        last = pixels[-1]
        for i, routine in enumerate(routines):
            colour, dash = STYLE.get(routine, (OTHER_COLOURS[i % len(OTHER_COLOURS)], 1))
            if routine in COPIES:
                # '#AARRGGBB': 0xA0 of transparency.
                parts.append(f"$r{i} using 1:{median} with lines lw 10 lc rgb '#a0{colour[1:]}' notitle")
                parts.insert(0, parts.pop())  # beneath the others
                parts.append(f"$r{i} using 1:{median}:(stringcolumn(1) eq '{last}' ? '{routine}' : '') "
                             f"with labels left offset 1,0 font ',9' tc rgb '{colour}' notitle")
            width = 2 if dash in (2, 4) else 3
            parts.append(f"$r{i} using 1:{median}:{low}:{high} with yerrorlines lw {width} dt {dash} "
                         f"pt {i % 13 + 1} ps 1.1 lc rgb '{colour}' title '{routine}'")
        return "plot " + ", \\\n  ".join(parts)

    s.append(plots(2, 3, 4))
    s += [
        "unset arrow 1",
        'set title "time-stamp cycles per pixel (lower is faster)"',
        'set ylabel "TSC cycles per pixel (log scale)"',
        # All-core copies of large images take 0.05 cycles a pixel and less.
        "set ytics (0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50)",
        "set key outside right center vertical maxrows 40 spacing 1.0 font ',10' title 'routine' Left reverse width 2",
        plots(5, 6, 7),
        "unset multiplot",
    ]
    return "\n".join(s) + "\n"


def plot(context, routines, rows, path):
    if not shutil.which("gnuplot"):
        return "no plot: gnuplot is not installed (Debian: gnuplot-nox)"
    done = subprocess.run(["gnuplot"], input=gnuplot_script(context, routines, rows, path), text=True,
                          capture_output=True)
    if done.returncode != 0:
        return "no plot: gnuplot failed: " + done.stderr.strip()
    return f"plot: {path}"


def main():
    args = [a for a in sys.argv[1:] if a != "--no-plot"]
    if len(args) != 2:
        sys.exit("usage: report.py RAW_JSON OUT_DIR [--no-plot]")
    raw_path, out_dir = args
    os.makedirs(out_dir, exist_ok=True)
    try:
        context, stats, pairs = load(raw_path)
    except ValueError as e:
        sys.exit(f"report.py: {raw_path}: {e}")
    readings = load_average(os.path.join(os.path.dirname(os.path.abspath(raw_path)), "loadavg.txt"))
    routines, rows = rows_of(context, stats)
    if not rows:
        sys.exit(f"report.py: no aggregate figures in {raw_path}")

    with open(os.path.join(out_dir, "bench.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        w.writeheader()
        w.writerows(rows)
    with open(os.path.join(out_dir, "bench.json"), "w") as f:
        json.dump({"context": context, "load": readings, "results": rows,
                   "pairs": [dict(zip(("routine", "peer", "size", "threads", "ratio_median", "ratio_min",
                                       "ratio_max"), (r, p, z, t) + paired(e)))
                             for (r, p, z, t), e in sorted(pairs.items())]},
                  f, indent=1)

    report = "\n".join(header(context, readings) + ["", table(rows)] + goals(context, stats, pairs)) + "\n"
    with open(os.path.join(out_dir, "table.md"), "w") as f:
        f.write(report)
    sys.stdout.write(report)
    if "--no-plot" not in sys.argv:
        print(plot(context, routines, rows, os.path.join(out_dir, "bench.png")))


if __name__ == "__main__":
    main()
