"""bench/report.py on fixture figures: a goal's verdict comes from the pair
timed together and agrees with the ratio it prints; the restated goals; the
load lines; the table names the processor and the TSC rate; the plot's
spread bars and copy labels."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import report

REPORT = report.__file__


def aggregate(routine, size, aggregate_name, tsc_per_px, index, gb_per_s=10.0):
    return {"run_name": f"{routine}/{size}", "run_type": "aggregate", "aggregate_name": aggregate_name,
            "family_index": index, "tsc_per_px": tsc_per_px, "GBps": gb_per_s, "pixels": pixels(size), "label": ""}


def pixels(size):
    width, height = size.split("x")
    return float(int(width) * int(height))


def pair_aggregates(routine, peer, size, threads, ratio, low, high, suffix=""):
    name = f"pair/{routine}/{peer}/{size}/{threads}{suffix}"
    return [{"run_name": name, "run_type": "aggregate", "aggregate_name": a, "ratio": r, "threads": threads,
             "tsc_per_px": 1.0, "peer_tsc_per_px": r, "pixels": 307200.0, "label": ""}
            for a, r in (("median", ratio), ("min", low), ("max", high), ("cv", 0.02))]


def fixture(cycles, context, pairs=None):
    """Google Benchmark's JSON shape: cycles maps (routine, size) to the
    median, the fastest repetition 0.9 of it and the slowest 1.2 (its GB/s
    the min and 10 GB/s the median). pairs maps (routine, peer, size, threads) to (median, lowest,
    highest); without it, each goal whose routines are there gets the ratio
    of their medians (for the all-core limit, a pair for each of its copies),
    lowest and highest 5 % either side, on the context's threads (Google
    Benchmark's name suffix on them)."""
    benchmarks = []
    for index, ((routine, size), cpp) in enumerate(cycles.items()):
        for name, value, gb_per_s in (("median", cpp, 10.0), ("min", cpp * 0.9, 10.0 / 1.2),
                                      ("max", cpp * 1.2, 10.0 / 0.9), ("cv", 0.05, 0.05)):
            benchmarks.append(aggregate(routine, size, name, value, index, gb_per_s))
    if pairs is None:
        pairs = {}
        fast = "fast_" + context.get("fast_isa", "avx2")
        for goal in report.GOALS:
            routine = fast if goal["routine"] == "fast" else goal["routine"]
            peers = report.ALL_CORE_COPIES if goal["peer"] == report.ALL_CORE_LIMIT else (goal["peer"],)
            mine = cycles.get((routine, goal["size"]))
            for peer in peers:
                theirs = cycles.get((peer, goal["size"]))
                if mine and theirs:
                    ratio = theirs / mine
                    pairs[(routine, peer, goal["size"], int(context.get("threads", 1)))] = (
                        ratio, ratio * 0.95, ratio * 1.05)
    for (routine, peer, size, threads), (ratio, low, high) in pairs.items():
        benchmarks += pair_aggregates(routine, peer, size, threads, ratio, low, high,
                                      suffix="/iterations:1/real_time")
    return {"context": context, "benchmarks": benchmarks}


class Judging(unittest.TestCase):
    def test_verdict_agrees_with_the_printed_ratio(self):
        cases = [
            (0.8967, 0.9, "0.896", False),  # rounded it would print 0.90 beside "NOT met"
            (0.89999, 0.9, "0.899", False),
            (0.9, 0.9, "0.900", True),
            (1.2499, 1.25, "1.249", False),
            (1.25, 1.25, "1.250", True),
            (2.00417, 1.25, "2.004", True),
        ]
        for ratio, goal, printed, met in cases:
            with self.subTest(ratio=ratio, goal=goal):
                self.assertEqual(report.judged(ratio, goal), (printed, met))


def goal_lines(pairs, cpu="Test CPU (family 6, model 1)", threads=4, driver=None):
    """report.goals() on routines that are all there, with these pairs: each
    (median, lowest, highest) of its ratios; against the all-core limit, a
    dict of those by copy, or one for copy_nt_threads_own."""
    context = {"cpu_model": cpu, "fast_isa": "avx2", "threads": str(threads)}
    if driver:
        context["driver"] = driver
    names = {n for key in pairs for n in key[:2]} | set(report.ALL_CORE_COPIES)
    stats = {(n, size): {"median": {"tsc_per_px": 1.0}} for n in names
             for size in ("640x480", "4096x4096", "8192x8192")}
    data = {}
    for (routine, peer, size, threads), figures in pairs.items():
        if peer == report.ALL_CORE_LIMIT:
            by_copy = figures if isinstance(figures, dict) else {"copy_nt_threads_own": figures}
        else:
            by_copy = {peer: figures}
        for copy, f in by_copy.items():
            data[(routine, copy, size, threads)] = {a: {"ratio": f[i]} for i, a in enumerate(("median", "min", "max"))}
    return report.goals(context, stats, data)


class Goals(unittest.TestCase):
    def test_verdict_per_goal(self):
        # (goal, processor, paired median, what the line must hold)
        zen1, zen2 = "AMD EPYC (family 23, model 1)", "AMD EPYC (family 23, model 49)"
        cases = [
            (1, "Test CPU (family 6, model 1)", 1.30, "(goal >= 1.25): met"),
            (1, "Test CPU (family 6, model 1)", 1.20, "(goal >= 1.25): NOT met (within 5% of the bound: may flip)"),
            (1, zen1, 1.20, "(goal >= 1.0 (this processor runs 256-bit operations as two halves)): met"),
            (1, zen2, 1.20, "(goal >= 1.25): NOT met"),
            (2, zen1, 0.88, "(goal >= 0.9): NOT met (within 5% of the bound: may flip)"),
            (2, zen1, 0.80, "(goal >= 0.9): NOT met"),
            (3, zen1, 0.93, "(goal >= 0.95 at every count): NOT met (within 5% of the bound: may flip)"),
            (4, zen1, 0.85, "(goal >= 0.95 at every count): NOT met"),
            (4, zen1, 1.01, "(goal >= 0.95 at every count): met"),
            (5, zen1, 2.50, "(goal >= 2.0): met"),
            (5, zen1, 1.59, "(goal >= 2.0): NOT met"),
        ]
        for number, cpu, ratio, want in cases:
            goal = next(g for g in report.GOALS if g["number"] == number)
            routine = "fast_avx2" if goal["routine"] == "fast" else goal["routine"]
            with self.subTest(goal=number, cpu=cpu, ratio=ratio):
                lines = goal_lines({(routine, goal["peer"], goal["size"], 4): (ratio, ratio - 0.1, ratio + 0.1)},
                                   cpu=cpu)
                line = next(l for l in lines if l.startswith(f"goal {number}: "))
                self.assertIn(f"{ratio:.3f}x", line)
                self.assertIn(want, line)

    def test_goal_3_is_judged_at_every_thread_count(self):
        sweep = {("fast_threads", "all_core_limit", "4096x4096", t): figures
                 for t, figures in ((1, (0.95, 0.9, 1.0)), (2, (0.87, 0.82, 0.92)), (3, (0.93, 0.88, 0.98)),
                                    (4, (1.01, 0.96, 1.06)))}
        lines = goal_lines(sweep)
        self.assertIn("goal 3: fast_threads at 4096x4096, at every thread count from 1 to 4: lowest 0.870x the "
                      "all-core limit's (copy_nt_threads_own) throughput, at 2 thread(s) (paired, 0.820-0.920) "
                      "(goal >= 0.95 at every count): NOT met", lines)
        self.assertIn("  goal 3 by thread count (median, lowest-highest, the limit's copy): "
                      "1: 0.950 (0.900-1.000, copy_nt_threads_own), 2: 0.870 (0.820-0.920, copy_nt_threads_own), "
                      "3: 0.930 (0.880-0.980, copy_nt_threads_own), 4: 1.010 (0.960-1.060, copy_nt_threads_own)",
                      lines)
        sweep[("fast_threads", "all_core_limit", "4096x4096", 2)] = (0.96, 0.8, 1.0)
        sweep[("fast_threads", "all_core_limit", "4096x4096", 3)] = (0.97, 0.8, 1.0)
        self.assertIn("lowest 0.950x the all-core limit's (copy_nt_threads_own) throughput, at 1 thread(s) (paired, 0.900-1.000) "
                      "(goal >= 0.95 at every count): met (within 5% of the bound: may flip)", goal_lines(sweep)[2])
        # Under Wine (the self-timed build) the bound is 0.9.
        sweep[("fast_threads", "all_core_limit", "4096x4096", 1)] = (0.91, 0.8, 1.0)
        self.assertIn("(goal >= 0.9 at every count (under Wine)): met",
                      goal_lines(sweep, driver="self-timed")[2])
        self.assertIn("(goal >= 0.95 at every count): NOT met", goal_lines(sweep)[2])

    def test_the_limit_is_the_copy_with_the_lowest_median(self):
        # Each copy paired on its own: against copy_nt_threads_own the median
        # is the lowest, 0.96, so the limit is that copy, with its own spread,
        # though another copy's pair had the lowest single repetition (0.60,
        # a slow moment of the machine). At 1 thread only one copy was paired.
        limit = {"copy_nt_threads": (0.99, 0.60, 1.20), "copy_nt_threads_own": (0.96, 0.90, 1.01),
                 "memcpy_threads": (1.90, 1.70, 2.10)}
        lines = goal_lines({("fast_threads", "all_core_limit", "4096x4096", 1): (0.99, 0.97, 1.0),
                            ("fast_threads", "all_core_limit", "4096x4096", 2): limit,
                            ("copy_nt_pool", "all_core_limit", "4096x4096", 4): limit})
        self.assertIn("goal 3: fast_threads at 4096x4096, at every thread count from 1 to 2: lowest 0.960x the "
                      "all-core limit's (copy_nt_threads_own) throughput, at 2 thread(s) (paired, 0.900-1.010) "
                      "(goal >= 0.95 at every count): met (within 5% of the bound: may flip)", lines)
        self.assertIn("  goal 3 by thread count (median, lowest-highest, the limit's copy): "
                      "1: 0.990 (0.970-1.000, copy_nt_threads_own), 2: 0.960 (0.900-1.010, copy_nt_threads_own)", lines)
        self.assertIn("beside: copy_nt_pool at 4096x4096 is 0.960x the all-core limit's (copy_nt_threads_own) "
                      "throughput (paired, 0.900-1.010)", "\n".join(lines))

    def test_figures_beside_the_goals(self):
        # The pool's copy against the limit, and OpenCV's same bytes: paired, no verdict.
        lines = goal_lines({("copy_nt_pool", "all_core_limit", "4096x4096", 4): (0.81, 0.78, 0.85),
                            ("fast_threads", "opencv_merge_threads", "4096x4096", 4): (5.2, 4.9, 5.5),
                            ("fast_threads", "opencv_merge_threads", "4096x4096", 2): (1.0, 1.0, 1.0)})
        self.assertIn("beside: copy_nt_pool at 4096x4096 is 0.810x the all-core limit's (copy_nt_threads_own) "
                      "throughput (paired, 0.780-0.850): the pool's own cost: the same copy on fast_threads' pool, in its chunks", lines)
        self.assertIn("beside: fast_threads at 4096x4096 is 5.200x OpenCV's same bytes' (cvtColor, then merge of "
                      "4 planes, on every thread) throughput (paired, 4.900-5.500): the same work", lines)

    def test_the_pair_decides_not_the_separate_medians(self):
        # Timed apart, the medians say 0.5x; timed together, 1.3x: the pair holds.
        cycles = {("fast_avx2", "640x480"): 2.0, ("libyuv_ARGBGrayTo", "640x480"): 1.0}
        stats = {k: {"median": {"tsc_per_px": v}} for k, v in cycles.items()}
        pairs = {("fast_avx2", "libyuv_ARGBGrayTo", "640x480", 4):
                 {a: {"ratio": r} for a, r in (("median", 1.3), ("min", 1.2), ("max", 1.4))}}
        context = {"cpu_model": "Test CPU", "fast_isa": "avx2", "threads": "4"}
        self.assertIn("is 1.300x libyuv ARGBGray's throughput (paired, 1.200-1.400) (goal >= 1.25): met",
                      report.goals(context, stats, pairs)[0])
        # Without the pair the goal is not judged on the separate medians.
        self.assertEqual(report.goals(context, stats, {})[0],
                         "goal 1: fast_avx2 at 640x480: not measured (no paired timing of fast_avx2 and "
                         "libyuv_ARGBGrayTo in this run)")


class Report(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="graytest-bench-report-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_report(self, data, loadavg=None):
        raw = os.path.join(self.dir, "raw.json")
        if loadavg is not None:
            with open(os.path.join(self.dir, "loadavg.txt"), "w") as f:
                f.write(loadavg)
        with open(raw, "w") as f:
            json.dump(data, f)
        done = subprocess.run([sys.executable, REPORT, raw, self.dir, "--no-plot"], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.dir, "table.md")) as f:
            self.assertEqual(f.read(), done.stdout)
        return done.stdout

    def test_goal_lines_and_context(self):
        context = {"cpu_model": "Test CPU (family 6, model 1)", "tsc_mhz": "2000.0", "fast_isa": "avx2",
                   "library_build_type": "debug"}
        out = self.run_report(fixture({
            ("grayscale_sse3", "640x480"): 5.0, ("fast_avx2", "640x480"): 0.5,
            ("libyuv_ARGBGrayTo", "640x480"): 0.625, ("copy_nt", "640x480"): 0.4,
            ("fast_avx2", "4096x4096"): 1.0, ("copy_nt", "4096x4096"): 0.8967,
        }, context))
        self.assertIn("processor: Test CPU (family 6, model 1); time-stamp counter 2000.0 MHz", out)
        self.assertIn("Debian's DEBUG build", out)
        self.assertIn("goal 1: fast_avx2 at 640x480 is 1.250x libyuv ARGBGray's throughput "
                      "(paired, 1.187-1.312) (goal >= 1.25): met (within 5% of the bound: may flip)", out)
        self.assertIn("goal 2: fast_avx2 at 4096x4096 is 0.896x the non-temporal copy's throughput "
                      "(paired, 0.851-0.941) (goal >= 0.9): NOT met", out)
        # 0.5 cycles a pixel at 2000 MHz: 0.25 ns; 0.4 / 0.5 of the copy's speed.
        self.assertIn("| fast_avx2 | 640x480 | 0.500 | 10.00 | 0.450–0.600 | 0.250 | 10.00 | 0.80 | - |  |", out)
        self.assertIn("goal 3: not measured (all_core_limit or fast_threads not in this run: missing in this "
                      "build, or filtered out)", out)

    def test_threaded_goals_and_the_zen_1_parity_goal(self):
        # Zen 1 (family 23, model 1) splits 256-bit operations: goal 1 asks 1.0 there.
        context = {"cpu_model": "AMD EPYC (family 23, model 1)", "tsc_mhz": "1996.0", "fast_isa": "avx2",
                   "threads": "15"}
        out = self.run_report(fixture({
            ("fast_avx2", "640x480"): 1.0, ("libyuv_ARGBGrayTo", "640x480"): 1.0,
            ("fast_threads", "640x480"): 0.2, ("opencv_all_threads", "640x480"): 0.39,
            # The limit is the faster copy: memcpy_threads here.
            ("fast_threads", "8192x8192"): 0.4, ("copy_nt_threads", "8192x8192"): 0.44,
            ("memcpy_threads", "8192x8192"): 0.36,
        }, context))
        self.assertIn("threaded routines on 15 threads", out)
        self.assertIn("goal 1: fast_avx2 at 640x480 is 1.000x libyuv ARGBGray's throughput (paired, "
                      "0.950-1.050) (goal >= 1.0 (this processor runs 256-bit operations as two halves)): met", out)
        self.assertIn("goal 4: fast_threads at 8192x8192, at every thread count from 15 to 15: lowest 0.899x the "
                      "all-core limit's (memcpy_threads) throughput, at 15 thread(s) (paired, 0.854-0.945) "
                      "(goal >= 0.95 at every count): NOT met", out)
        self.assertIn("goal 5: fast_threads at 640x480 is 1.950x OpenCV's threaded one-byte cvtColor's throughput "
                      "(paired, 1.852-2.047) (goal >= 2.0): NOT met", out)
        # The sizes come in the order of their pixel counts, whatever the JSON's.
        self.assertLess(out.index("| fast_avx2 | 640x480 |"), out.index("| fast_threads | 8192x8192 |"))
        # 0.36 / 0.4 of the all-core limit's speed.
        self.assertIn("| fast_threads | 8192x8192 | 0.400 | 10.00 | 0.360–0.480 | 0.200 | - | - | 0.90 |  |", out)
        # Zen 2 (model 49) runs them whole: 1.25 again.
        context["cpu_model"] = "AMD EPYC (family 23, model 49)"
        out = self.run_report(fixture({("fast_avx2", "640x480"): 1.0, ("libyuv_ARGBGrayTo", "640x480"): 1.0},
                                      context))
        self.assertIn("(goal >= 1.25): NOT met", out)

    def test_load_at_the_start_and_the_end(self):
        data = fixture({("fast_avx2", "640x480"): 1.0}, {"cpu_model": "Test CPU", "threads": "15"})
        # The reader (cat) is one of the running tasks.
        cases = [
            ("start: 9.07 8.72 6.11 12/344 1\nend: 7.50 8.00 6.20 2/340 2\n",
             "load average (1, 5, 15 minutes): 9.07 8.72 6.11 at the start (11 other task(s) running); "
             "7.50 8.00 6.20 at the end (1 other task(s) running). The machine was busy (at least 2 other "
             "tasks running on 15 CPUs)"),
            ("start: 0.10 0.20 0.30 1/300 1\nend: 1.90 0.50 0.35 3/300 2\n",
             "at the end (2 other task(s) running). The machine was busy"),
            ("start: 0.10 0.20 0.30 1/300 1\nend: 1.20 0.40 0.31 2/300 2\n",
             "1.20 0.40 0.31 at the end (1 other task(s) running). The machine was quiet."),
            ("start: nonsense\n", "load: not recorded"),
            # Six busy loops of --beside-load ran at both readings: not other tasks.
            ("beside: 6\nstart: 6.50 3.00 1.00 8/300 1\nend: 6.90 4.00 1.50 7/300 2\n",
             "beside load: 6 busy loop(s) ran beside the bench from start to end (scripts/bench.sh "
             "--beside-load=6); the load averages hold them, the other tasks do not\nload average (1, 5, 15 "
             "minutes): 6.50 3.00 1.00 at the start (1 other task(s) running); 6.90 4.00 1.50 at the end (0 other "
             "task(s) running). Besides the busy loops, the machine was quiet."),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertIn(want, self.run_report(data, loadavg=text))
        os.unlink(os.path.join(self.dir, "loadavg.txt"))
        self.assertIn("\nload: not recorded\n", self.run_report(data))

    def test_plot_shows_the_spread_and_names_the_copies(self):
        cycles = {(r, z): c for r, c in (("fast_avx2", 0.5), ("copy", 0.1), ("copy_nt", 0.4),
                                         ("copy_nt_threads", 0.045), ("copy_nt_threads_1m", 0.047),
                                         ("copy_nt_threads_own", 0.046),
                                         ("memcpy_threads", 0.06),
                                         ("copy_nt_pool", 0.05)) for z in ("64x64", "8192x8192")}
        context, stats, _ = self.load(fixture(cycles, {"cpu_model": "Test CPU"}))
        routines, rows = report.rows_of(context, stats)
        script = report.gnuplot_script(context, routines, rows, os.path.join(self.dir, "bench.png"))
        # Each routine in both panels with bars from its fastest to its slowest repetition.
        for routine in routines:
            self.assertEqual(len(re.findall(r"using 1:\d:\d:\d with yerrorlines[^\n]*title '" + routine + "'",
                                            script)), 2, routine)
        # The copies named at their last point (8192x8192, 67108864 pixels).
        for copy in report.COPIES:
            self.assertEqual(script.count(f"eq '67108864' ? '{copy}' : '') with labels"), 2, copy)
        # The cycles panel labels a tick below its fastest figure (copy_nt_threads: 0.045).
        ticks = re.findall(r"set ytics \(([^)]*)\)", script)[-1]
        self.assertLessEqual(min(float(t) for t in ticks.split(",")), 0.045 * 0.9)
        # The relative panel's bar: the copy limit (copy, 0.1) over the slowest and the fastest repetition.
        self.assertIn("\n67108864 0.2 0.16666666666666669 0.22222222222222224 0.5 0.45 0.6\n", script)
        if shutil.which("gnuplot"):
            self.assertEqual(report.plot(context, routines, rows, os.path.join(self.dir, "bench.png")),
                             "plot: " + os.path.join(self.dir, "bench.png"))

    def load(self, data):
        raw = os.path.join(self.dir, "raw.json")
        with open(raw, "w") as f:
            json.dump(data, f)
        return report.load(raw)

    def test_min_and_max_are_each_figures_lowest_and_highest(self):
        # min GB/s is the slowest repetition's, beside the largest cycles a
        # pixel; a driver that gives the fastest repetition's GB/s as min
        # (or swaps a figure's ends) is refused, not made into a table.
        def swap(entries, figure):
            ends = {e["aggregate_name"]: e for e in entries}
            ends["min"][figure], ends["max"][figure] = ends["max"][figure], ends["min"][figure]

        cases = [("fast_avx2/640x480", "GBps"), ("fast_avx2/640x480", "tsc_per_px"),
                 ("pair/fast_avx2/libyuv_ARGBGrayTo/640x480/4/iterations:1/real_time", "ratio"),
                 ("pair/fast_avx2/libyuv_ARGBGrayTo/640x480/4/iterations:1/real_time", "peer_tsc_per_px"),
                 ("pair/fast_threads/memcpy_threads/4096x4096/4/iterations:1/real_time", "ratio")]
        for run_name, figure in cases:
            with self.subTest(run_name=run_name, figure=figure):
                data = fixture({("fast_avx2", "640x480"): 0.5, ("libyuv_ARGBGrayTo", "640x480"): 0.625,
                                ("fast_threads", "4096x4096"): 0.06, ("memcpy_threads", "4096x4096"): 0.05},
                               {"cpu_model": "Test CPU", "threads": "4"})
                self.run_report(data)  # as the drivers write it
                swap([b for b in data["benchmarks"] if b["run_name"] == run_name], figure)
                raw = os.path.join(self.dir, "raw.json")
                with open(raw, "w") as f:
                    json.dump(data, f)
                done = subprocess.run([sys.executable, REPORT, raw, self.dir, "--no-plot"], capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                name = "/".join(run_name.split("/")[:5]) if run_name.startswith("pair/") else run_name
                self.assertRegex(done.stderr, rf"^report.py: {re.escape(raw)}: {re.escape(name)}: {figure} has "
                                 r"min \S+, median \S+, max \S+; min and max must be its lowest and highest "
                                 r"over the repetitions\n$")

    def test_one_repetition_is_its_own_median(self):
        # Google Benchmark writes no aggregates of a single repetition.
        data = {"context": {"cpu_model": "Test CPU", "threads": "4"}, "benchmarks": [
            {"run_name": "copy/64x64", "run_type": "iteration", "family_index": 0, "tsc_per_px": 0.2,
             "GBps": 80.0, "pixels": 4096.0, "label": "plain copy"}]}
        self.assertIn("| copy | 64x64 | 0.200 | 80.00 | 0.200–0.200 |", self.run_report(data))

    def test_missing_peer_and_self_timed_driver(self):
        context = {"cpu_model": "Test CPU", "tsc_mhz": "1996.0", "fast_isa": "ssse3", "driver": "self-timed",
                   "repetitions": "9", "skipped": "libyuv ARGBGray skipped"}
        out = self.run_report(fixture({("fast_ssse3", "4096x4096"): 1.0, ("copy_nt", "4096x4096"): 1.0},
                                      context))
        self.assertIn("driver: the self-timed loop, 9 repetition(s)", out)
        self.assertIn("under Wine, the threaded routines' figures hold Wine's cost of waking the pool's "
                      "threads, most of all at the small sizes", out)
        self.assertIn("skipped: libyuv ARGBGray skipped", out)
        self.assertIn("goal 1: not measured (libyuv_ARGBGrayTo or fast_ssse3 not in this run: missing in this "
                      "build, or filtered out)", out)
        self.assertIn("goal 2: fast_ssse3 at 4096x4096 is 1.000x", out)


if __name__ == "__main__":
    unittest.main()
