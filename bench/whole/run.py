#!/usr/bin/env python3
"""The whole-job benchmark: runs the imgfill executable on four inputs and
prints figures and ratios against targets. It asserts nothing and always
exits 0 once the figures are printed (a missed target is a MISS line, not a
failure).

For each input (small, large, heavy, many; see make_inputs.py) and each
repetition:
  cold  a fresh docs folder, every picture from the picture server, which
        answers each one after --delay-ms (50 ms), with -threads 8;
  warm  the same docs folder again: every picture from the image cache, no
        network at all.
Each run is started and timed by measure.cc: the wall clock from the start
of the process to its end, and its CPU time and peak resident set size as
the system reports them when it ends (wait4).

The floor of an input is the least work that turns its documents into
documents holding their pictures: floor.cc, compiled here like the tool
(-O2, libstdc++ and libdeflate linked in), copies each input's compressed
entries as they are, adds one stored entry per picture the document receives
(computing its CRC-32) and writes the central directory, as the tool
must write: into a temporary file that is flushed to the disk and renamed
over the previous output (the floor's own earlier one, as a warm run
replaces the cold run's), the folder flushed after. A document receives one picture per placeholder: every placeholder
becomes a media part of its own, also when a link repeats. It is measured
twice before every cold run, so that it sees the same load as the tool's
runs, and started the same way. The ideal download
time of a cold run is the sum over documents of ceil(distinct / threads) x
delay: what a perfect worker pool would wait on a host with that latency.

The floor ratio targets apply to warm runs (a cold run is bound by the
simulated latency, which the ideal covers); peak targets apply to both.

Usage:
  bench/whole/run.py [--tool PATH | --build DIR] [--inputs DIR] [--reps N]
                     [--only small,large,...] [--delay-ms MS] [--threads N]
                     [--deep-scan]

With --deep-scan, every repetition adds a third run, *deep*: the warm run
again with -deep-scan (same warm cache), held to 1.2x the warm run.

Without --tool, the imgfill target is configured and built in DIR (default
build-bench under the repository root). Inputs are generated into --inputs
(default /tmp/imgfill-bench) when its manifest is missing or lacks an input asked for.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MB = 1024 * 1024

# input -> (warm ratio to floor, cold ratio to ideal, peak limit in bytes or a
# function of the input size, or None)
TARGETS = {
    "small": {"floor": 1.5, "ideal": 1.3, "peak": None},
    "large": {"floor": 2.0, "ideal": 1.1, "peak": lambda size: 80 * MB},
    "heavy": {"floor": 2.0, "ideal": None, "peak": lambda size: size + 30 * MB},
    "stored": {"floor": 2.0, "ideal": None, "peak": lambda size: size + 30 * MB},
    "many": {"floor": 2.0, "ideal": 1.1, "peak": lambda size: 30 * MB},
}
PROXY_VARIABLES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY", "ftp_proxy", "FTP_PROXY"]


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def build_tool(build):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "imgfill"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "imgfill")


class PictureServer:
    def __init__(self, folder, delay_ms, scratch):
        port_file = os.path.join(scratch, "port")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "picture_server.py"), folder,
                                         port_file, "--delay-ms", str(delay_ms)])
        for _ in range(600):  # the server reads every picture first: up to 60 s
            if os.path.exists(port_file):
                break
            if self.process.poll() is not None:
                raise RuntimeError("picture server ended at start")
            time.sleep(0.1)
        else:
            self.stop()
            raise RuntimeError("picture server did not start")
        with open(port_file) as f:
            self.port = int(f.read())
        self.direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def control(self, what):
        with self.direct.open(f"http://127.0.0.1:{self.port}/_{what}", timeout=10) as r:
            return json.loads(r.read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def tool_environment(port):
    env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
    env["http_proxy"] = f"http://127.0.0.1:{port}"
    return env


def run_timed(measure, args, cwd, env, stdout, stderr, scratch):
    """Runs a process to its end under measure.cc; returns (seconds, cpu seconds, peak bytes, exit status)."""
    report = os.path.join(scratch, "measure.txt")
    done = subprocess.run([measure, report, *args], cwd=cwd, env=env, stdout=stdout, stderr=stderr)
    if done.returncode != 0:
        raise RuntimeError(f"measure failed with status {done.returncode} for {args[0]}")
    with open(report) as f:
        wall, cpu, peak, status = f.read().split()
    return float(wall), float(cpu), int(peak), int(status)


def run_tool(tools, job, inputs_dir, docs, threads, env, scratch, extra=()):
    """One run of the tool over the input; returns (seconds, cpu seconds, peak bytes, ok, message)."""
    folder = os.path.join(inputs_dir, job["dir"])
    args = [tools["tool"], "-docs", docs, "-threads", str(threads), *extra]
    if len(job["docs"]) == 1:
        args += ["-in", os.path.join(folder, job["docs"][0]["file"])]
    out_path, err_path = os.path.join(scratch, "stdout.txt"), os.path.join(scratch, "stderr.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        seconds, cpu, peak, returncode = run_timed(tools["measure"], args, folder, env, out, err, scratch)
    with open(err_path, "rb") as f:
        stderr = f.read()
    missing = [d["file"] for d in job["docs"] if not os.path.isfile(os.path.join(docs, d["file"]))]
    ok = returncode == 0 and not missing and not stderr.strip()
    message = ""
    if not ok:
        message = (f"exit {returncode}, {len(missing)} outputs missing, stderr: "
                   f"{stderr.decode(errors='replace').strip()[:300]}")
    return seconds, cpu, peak, ok, message


def build_helpers(scratch):
    """Compiles floor.cc and measure.cc as the tool is built: optimised, libstdc++ and libdeflate linked in."""
    deflate = "/usr/lib/x86_64-linux-gnu/libdeflate.a"
    libraries = [deflate] if os.path.exists(deflate) else ["-ldeflate"]
    programs = {}
    for name in ("floor", "measure"):
        programs[name] = os.path.join(scratch, name + "-program")
        subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", os.path.join(HERE, name + ".cc"), "-o",
                        programs[name], "-static-libstdc++", "-static-libgcc", *libraries], check=True)
    return programs


class Floor:
    """The floor of one input, measured between the tool's runs, so that both see the same load."""

    def __init__(self, tools, job, inputs_dir, pictures_dir, scratch):
        folder = os.path.join(inputs_dir, job["dir"])
        self.tools = tools
        self.scratch = scratch
        self.target = os.path.join(scratch, "floor")
        self.list = os.path.join(scratch, "floor-list.txt")
        with open(self.list, "w") as f:
            for d in job["docs"]:
                f.write("\t".join([os.path.join(folder, d["file"])] +
                                  [os.path.join(pictures_dir, p) for p in d["placeholders"]]) + "\n")
        self.times = []
        self.cpus = []
        # Read everything once, so the floor, like the tool's runs, reads from the page cache; what it
        # writes stays as the previous output that every later measurement replaces.
        shutil.rmtree(self.target, ignore_errors=True)
        os.makedirs(self.target)
        self.measure()
        self.times, self.cpus = [], []

    def measure(self):
        seconds, cpu, _, status = run_timed(self.tools["measure"], [self.tools["floor"], self.target, self.list],
                                            None, None, subprocess.DEVNULL, None, self.scratch)
        if status != 0:
            raise RuntimeError(f"the floor program failed with status {status}")
        self.times.append(seconds)
        self.cpus.append(cpu)

    def medians(self):
        return statistics.median(self.times), statistics.median(self.cpus)


def ideal_seconds(job, threads, delay_ms):
    return sum(math.ceil(len(d["pictures"]) / threads) for d in job["docs"]) * delay_ms / 1000


def fmt_s(seconds):
    return f"{seconds * 1000:8.1f} ms" if seconds < 10 else f"{seconds:8.2f} s "


def fmt_mb(size):
    return f"{size / MB:7.1f} MB" if size >= MB else f"{size / 1024:7.1f} KB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--inputs", default="/tmp/imgfill-bench")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--only", default="small,large,heavy,stored,many")
    parser.add_argument("--delay-ms", type=float, default=50)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--deep-scan", action="store_true",
                        help="after each warm run, a third run with -deep-scan on the same warm cache")
    args = parser.parse_args()

    tool = os.path.abspath(args.tool) if args.tool else build_tool(args.build)
    manifest_path = os.path.join(args.inputs, "manifest.json")
    names = [n for n in args.only.split(",") if n]

    def read_manifest():
        if not os.path.exists(manifest_path):
            return None
        with open(manifest_path) as f:
            return json.load(f)

    manifest = read_manifest()
    # Inputs written by an older make_inputs.py may lack the newer ones.
    if manifest is None or any(n not in manifest["inputs"] for n in names):
        log(f"writing the inputs into {args.inputs} ...")
        subprocess.run([sys.executable, os.path.join(HERE, "make_inputs.py"), args.inputs], check=True)
        manifest = read_manifest()
    pictures_dir = os.path.join(args.inputs, "pictures")

    scratch = tempfile.mkdtemp(prefix="imgfill-whole-")
    tools = {"tool": tool, **build_helpers(scratch)}
    server = PictureServer(pictures_dir, args.delay_ms, scratch)
    env = tool_environment(server.port)
    rows = []
    try:
        for name in names:
            job = manifest["inputs"][name]
            size = sum(os.path.getsize(os.path.join(args.inputs, job["dir"], d["file"])) for d in job["docs"])
            wanted = sum(len(d["pictures"]) for d in job["docs"])
            floor_runs = Floor(tools, job, args.inputs, pictures_dir, scratch)
            ideal = ideal_seconds(job, args.threads, args.delay_ms)
            kinds = ("cold", "warm", "deep") if args.deep_scan else ("cold", "warm")
            runs = {kind: [] for kind in kinds}
            problems = []
            load_before = os.getloadavg()[0]  # over the last minute, before this input's runs
            for rep in range(args.reps):
                docs = os.path.join(scratch, "docs")
                shutil.rmtree(docs, ignore_errors=True)
                for _ in range(2):
                    floor_runs.measure()
                for kind in kinds:
                    server.control("reset")
                    extra = ("-deep-scan",) if kind == "deep" else ()
                    seconds, cpu, peak, ok, message = run_tool(tools, job, args.inputs, docs, args.threads, env,
                                                          scratch, extra)
                    served = server.control("stats")
                    expected = wanted if kind == "cold" else 0
                    if served["served"] != expected or served["missing"]:
                        ok = False
                        message += f" served {served['served']} pictures (expected {expected})"
                    if not ok:
                        problems.append(f"{kind} run {rep + 1}: {message.strip()}")
                    runs[kind].append((seconds, peak, cpu))
                    log(f"{name} {kind} {rep + 1}/{args.reps}: {seconds:.3f} s, cpu {cpu:.2f} s, {peak / MB:.1f} MB"
                        + ("" if ok else "  CHECK FAILED: " + message.strip()))
            shutil.rmtree(os.path.join(scratch, "docs"), ignore_errors=True)
            floor, floor_cpu = floor_runs.medians()
            rows.append({"name": name, "size": size, "floor": floor, "floor_cpu": floor_cpu, "ideal": ideal,
                         "problems": problems, "load": load_before,
                         **{kind: tuple(statistics.median(run[i] for run in runs[kind]) for i in range(3))
                            for kind in runs}})
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    report(rows, args, manifest)


def report(rows, args, manifest):
    print(f"imgfill whole-job benchmark: medians of {args.reps} runs, -threads {args.threads}, "
          f"picture latency {args.delay_ms:g} ms, heavy media {manifest['heavy_megabytes']} MB, "
          f"{os.cpu_count()} CPUs")
    print()
    print("wall: elapsed time of the whole process; cpu: its user+system time (less sensitive to other")
    print("work on the machine); floor: floor.cc, which copies the inputs' compressed entries and adds")
    print("one stored entry per picture they receive.")
    print()
    print(f"{'input':6} {'run':4} {'wall':>11} {'x floor':>8} {'ideal':>11} {'x ideal':>8} {'peak RSS':>10} "
          f"{'cpu':>11} {'floor cpu':>11} {'x':>7}")
    for r in rows:
        for kind in ("cold", "warm", "deep"):
            if kind not in r:
                continue
            seconds, peak, cpu = r[kind]
            ideal = f"{fmt_s(r['ideal'])} {seconds / r['ideal']:7.2f}x" if kind == "cold" else f"{'':11} {'':8}"
            print(f"{r['name']:6} {kind:4} {fmt_s(seconds)} {seconds / r['floor']:7.2f}x {ideal} {fmt_mb(peak)} "
                  f"{fmt_s(cpu)} {fmt_s(r['floor_cpu'])} {cpu / max(r['floor_cpu'], 1e-4):6.2f}x")
        print(f"{'':6} floor {fmt_s(r['floor'])}, input {fmt_mb(r['size']).strip()}")
    print()
    print("targets (medians; floor ratios of warm runs, ideal ratios of cold runs, peaks of both):")
    for r in rows:
        t = TARGETS[r["name"]]
        checks = []
        if t["floor"] is not None:
            checks.append((f"warm <= {t['floor']:g}x floor", r["warm"][0] / r["floor"], t["floor"], "x"))
        if t["ideal"] is not None:
            checks.append((f"cold <= {t['ideal']:g}x ideal", r["cold"][0] / r["ideal"], t["ideal"], "x"))
        if t["peak"] is not None:
            limit = t["peak"](r["size"])
            peak = max(r["cold"][1], r["warm"][1])
            checks.append((f"peak <= {limit / MB:.0f} MB", peak / MB, limit / MB, " MB"))
        if "deep" in r:
            checks.append(("deep <= 1.2x warm", r["deep"][0] / r["warm"][0], 1.2, "x"))
            checks.append(("deep cpu <= 1.2x warm cpu", r["deep"][2] / r["warm"][2], 1.2, "x"))
        for label, value, limit, unit in checks:
            verdict = "PASS" if value <= limit else "MISS"
            print(f"  {r['name']:6} {label:24} {value:8.2f}{unit:3} {verdict}")
    for r in rows:
        if r["load"] > 1.0:
            print(f"note: {r['name']}: load average {r['load']:.1f} before its runs: other work on the "
                  "machine makes the wall times noisy")
        for p in r["problems"]:
            print(f"CHECK {r['name']}: {p}")


if __name__ == "__main__":
    main()
