"""graytest_bench's two drivers, Google Benchmark's and the self-timed loop
of the Win32 build (built for Linux too where Google Benchmark is there), on
their command lines; the aggregates Google Benchmark's driver writes; the
copy loops as compiled, and what the all-core limit's copies call. Run by
ctest, which names the files."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import report

GBENCH = os.environ.get("GRAYTEST_BENCH_GBENCH")
SELFTIMED = os.environ.get("GRAYTEST_BENCH_SELFTIMED")
COPIES = os.environ.get("GRAYTEST_BENCH_COPIES")
ALL_CORE = os.environ.get("GRAYTEST_BENCH_ALL_CORE")
DRIVERS = [d for d in (GBENCH, SELFTIMED) if d]


def run(driver, *args):
    return subprocess.run([driver, *args], capture_output=True, text=True, timeout=120)


@unittest.skipUnless(DRIVERS, "the drivers' paths come from ctest")
class CommandLine(unittest.TestCase):
    def test_a_bad_thread_count_gets_one_line(self):
        for driver in DRIVERS:
            for value in ("", "-1", "4097", "99999999999999999999", "x", "4x", "+4", " 4", "0x10"):
                with self.subTest(driver=os.path.basename(driver), value=value):
                    done = run(driver, f"--threads={value}")
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (2, "", f"{driver}: --threads=N needs N from 0 (one a processor) to 4096\n"))

    def test_a_good_thread_count_is_taken(self):
        # Taken, the driver goes on to the next argument and refuses that one.
        for driver in DRIVERS:
            for value in ("0", "1", "4096"):
                with self.subTest(driver=os.path.basename(driver), value=value):
                    done = run(driver, f"--threads={value}", "--no_such_flag")
                    self.assertNotEqual(done.returncode, 0)
                    self.assertNotIn("needs N from", done.stderr)
                    self.assertIn("--no_such_flag", done.stderr)

    def test_the_repetitions(self):
        for driver in DRIVERS:
            for value in ("", "0", "1001", "x", "-3"):
                with self.subTest(driver=os.path.basename(driver), value=value):
                    done = run(driver, f"--benchmark_repetitions={value}")
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (2, "", f"{driver}: --benchmark_repetitions=N needs N from 1 to 1000\n"))
            for value in ("1", "1000"):
                with self.subTest(driver=os.path.basename(driver), value=value):
                    done = run(driver, f"--benchmark_repetitions={value}", "--no_such_flag")
                    self.assertNotEqual(done.returncode, 0)
                    self.assertNotIn("needs N from", done.stderr)
                    self.assertIn("--no_such_flag", done.stderr)

    @unittest.skipUnless(SELFTIMED, "the self-timed driver was not built")
    def test_the_self_timed_driver_refuses_other_arguments(self):
        done = run(SELFTIMED, "--benchmark_repetitions=1", "--no_such_flag")
        self.assertEqual((done.returncode, done.stderr.splitlines()[0].split(";")[0]),
                         (2, f"{SELFTIMED}: unknown argument --no_such_flag"))


@unittest.skipUnless(GBENCH, "Google Benchmark's driver was not built")
class Aggregates(unittest.TestCase):
    def test_min_and_max_are_each_figures_lowest_and_highest(self):
        # Google Benchmark's flags pass through; min GB/s is the slowest
        # repetition's, min cycles a pixel the fastest's.
        with tempfile.TemporaryDirectory(prefix="graytest-bench-drivers-") as tmp:
            out = os.path.join(tmp, "raw.json")
            done = run(GBENCH, "--benchmark_filter=^copy/64x64$|^pair/fast_[a-z0-9]+/copy_nt/",
                       "--benchmark_repetitions=3", f"--benchmark_out={out}", "--benchmark_out_format=json")
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out) as f:
                benchmarks = json.load(f)["benchmarks"]
        runs = {}
        for b in benchmarks:
            runs.setdefault(b["run_name"], []).append(b)
        self.assertEqual(len(runs), 2, list(runs))
        for name, rows in runs.items():
            repetitions = [r for r in rows if r["run_type"] == "iteration"]
            ends = {r["aggregate_name"]: r for r in rows if r["run_type"] == "aggregate"}
            self.assertEqual(len(repetitions), 3, name)
            figures = ("ratio", "tsc_per_px", "peer_tsc_per_px") if name.startswith("pair/") else ("tsc_per_px", "GBps")
            for figure in figures:
                with self.subTest(run=name, figure=figure):
                    values = [r[figure] for r in repetitions]
                    self.assertEqual((ends["min"][figure], ends["max"][figure]), (min(values), max(values)))

    def test_the_limit_is_paired_copy_by_copy(self):
        # Each pair against the all-core limit is one pair a copy: every copy
        # the report takes the limit from, at every thread count of goals 3
        # and 4 and on every thread for the pool's copy.
        done = run(GBENCH, "--benchmark_list_tests=true", "--benchmark_filter=^pair/(fast_threads|copy_nt_pool)/")
        self.assertEqual(done.returncode, 0, done.stderr)
        peers = {}
        for name in done.stdout.split():
            _, routine, peer, size, threads = name.split("/")[:5]
            if peer in report.ALL_CORE_COPIES:
                peers.setdefault((routine, size, int(threads)), set()).add(peer)
        self.assertTrue(all(p == set(report.ALL_CORE_COPIES) for p in peers.values()), peers)
        counts = sorted(t for (r, z, t) in peers if (r, z) == ("fast_threads", "8192x8192"))
        self.assertEqual(counts, list(range(1, counts[-1] + 1)))
        self.assertEqual({(r, z) for (r, z, t) in peers},
                         {(r, z) for r in ("fast_threads", "copy_nt_pool") for z in ("4096x4096", "8192x8192")})

    @unittest.skipUnless(os.path.exists("/proc/cpuinfo"), "Linux's /proc/cpuinfo names the processor")
    def test_the_processor_is_named(self):
        # Read through rt/cpu: the brand string, family and model as the kernel gives them.
        with open("/proc/cpuinfo") as f:
            info = dict(line.split(":", 1) for line in f.read().split("\n\n")[0].splitlines() if ":" in line)
        info = {k.strip(): v.strip() for k, v in info.items()}
        done = run(GBENCH, "--benchmark_filter=^copy/64x64$", "--benchmark_repetitions=1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, rf"^processor: {re.escape(info['model name'])} \(family {info['cpu family']}, "
                                      rf"model {info['model']}\), time-stamp counter [0-9]+\.[0-9] MHz\n")

    def test_the_announced_count_is_what_runs(self):
        # The bench's own count (and so its progress) matches the filter as
        # Google Benchmark does (POSIX extended), anchored at either end too.
        for pattern in ("^copy_nt/64x64$", "64x64$", "^pair/fast_[a-z0-9]+/copy_nt/[^/]+/[0-9]+/iterations:1$",
                        "-[0-9]{4}x|^pair/|^[fgl]"):
            with self.subTest(filter=pattern), tempfile.TemporaryDirectory(prefix="graytest-bench-drivers-") as tmp:
                out = os.path.join(tmp, "raw.json")
                done = run(GBENCH, f"--benchmark_filter={pattern}", "--benchmark_repetitions=1",
                           f"--benchmark_out={out}", "--benchmark_out_format=json")
                self.assertEqual(done.returncode, 0, done.stderr)
                announced = re.search(r"^(\d+) benchmarks and (\d+) pairs x 1 repetitions", done.stderr, re.M)
                with open(out) as f:
                    names = {b["run_name"] for b in json.load(f)["benchmarks"]}
                self.assertGreater(len(names), 0)
                self.assertEqual(int(announced[1]) + int(announced[2]), len(names), sorted(names))


@unittest.skipUnless(COPIES and shutil.which("objdump"), "the copy loops' object comes from ctest; objdump")
class CopyLoops(unittest.TestCase):
    def test_each_loop_stores_as_it_says(self):
        text = subprocess.run(["objdump", "-dr", "-C", "--no-show-raw-insn", COPIES], capture_output=True,
                              text=True, check=True).stdout
        functions = dict(re.findall(r"^[0-9a-f]+ <([^>]*)>:\n(.*?)(?=^[0-9a-f]+ <|\Z)", text, re.M | re.S))
        stores = {"copy_cached_sse2": r"\tmov(dqu|ups) +%xmm\d+,", "copy_streaming_sse2": r"\tmovntdq +%xmm\d+,",
                  "copy_cached_avx2": r"\tvmov(dqu|ups) +%ymm\d+,", "copy_streaming_avx2": r"\tvmovntdq +%ymm\d+,",
                  "copy_cached_avx512": r"\tvmov(dqu(64|32|8)?|ups) +%zmm\d+,",
                  "copy_streaming_avx512": r"\tvmovntdq +%zmm\d+,"}
        for loop, store in stores.items():
            with self.subTest(loop=loop):
                body = "".join(b for name, b in functions.items() if f"{loop}(" in name)
                self.assertRegex(body, store)
        # Loops, not calls of memcpy; 32-byte vectors only in the AVX2 and
        # AVX-512 loops, 64-byte ones only in the AVX-512 loops.
        self.assertNotRegex(text, r"mem(cpy|move)")
        for name, body in functions.items():
            if "_avx512(" not in name:
                self.assertNotIn("%zmm", body, name)
                if "_avx2(" not in name:
                    self.assertNotIn("%ymm", body, name)


@unittest.skipUnless(ALL_CORE and shutil.which("nm"), "the all-core copies' object comes from ctest; nm")
class AllCoreLimit(unittest.TestCase):
    def test_shares_no_code_with_the_routine_or_its_pool(self):
        calls = subprocess.run(["nm", "-u", "-C", ALL_CORE], capture_output=True, text=True, check=True).stdout
        self.assertIn("copy_streaming(", calls)  # what it does call
        self.assertNotRegex(calls, r"parallel_|gray")


if __name__ == "__main__":
    unittest.main()
