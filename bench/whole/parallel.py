#!/usr/bin/env python3
"""Several processes against one: the benchmark's "many" input (200
documents, 5 distinct pictures each) filled cold (fresh docs folder, every
picture from the picture server after --delay-ms) by one imgfill process and
by scripts/fill-parallel with --jobs processes, alternately, --reps times.
Prints the median wall times, their ratio (target: at most 0.6 with 2
processes) and whether the outputs and caches of the two are the same
(documents compared with their entries' times set to zero). Asserts nothing.

Usage:
  bench/whole/parallel.py [--tool PATH | --build DIR] [--inputs DIR] [--reps N]
                          [--jobs N] [--delay-ms MS] [--threads N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "parallel"))
import run as whole  # noqa: E402  the picture server and the tool's environment

TARGET = 0.6


def docs_contents(folder):
    os.environ.setdefault("IMGFILL_EXE", "")
    os.environ.setdefault("IMGFILL_SOURCE_DIR", ROOT)
    import support  # noqa: E402  the comparison the side-by-side test uses
    return support.files_under(folder)


def timed(args, cwd, env):
    start = time.perf_counter()
    done = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{args[0]} exited with {done.returncode}: {done.stderr.decode()[:500]}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--inputs", default="/tmp/imgfill-bench")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--delay-ms", type=float, default=50)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()

    tool = os.path.abspath(args.tool) if args.tool else whole.build_tool(args.build)
    if not os.path.exists(os.path.join(args.inputs, "manifest.json")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_inputs.py"), args.inputs], check=True)
    with open(os.path.join(args.inputs, "manifest.json")) as f:
        job = json.load(f)["inputs"]["many"]
    source = os.path.join(args.inputs, job["dir"])

    scratch = tempfile.mkdtemp(prefix="imgfill-parallel-")
    server = whole.PictureServer(os.path.join(args.inputs, "pictures"), args.delay_ms, scratch)
    env = whole.tool_environment(server.port)
    env["IMGFILL"] = tool
    one_times, many_times, same = [], [], []
    try:
        for rep in range(args.reps):
            runs = {}
            for kind in ("one", "many"):
                folder = os.path.join(scratch, f"{kind}-{rep}")
                shutil.copytree(source, folder)
                if kind == "one":
                    seconds = timed([tool, "-threads", str(args.threads)], folder, env)
                    one_times.append(seconds)
                else:
                    seconds = timed([os.path.join(ROOT, "scripts", "fill-parallel"), "-j", str(args.jobs),
                                     folder, "-threads", str(args.threads)], scratch, env)
                    many_times.append(seconds)
                runs[kind] = docs_contents(os.path.join(folder, "docs"))
                print(f"rep {rep + 1}: {kind:4} {seconds:6.2f} s", file=sys.stderr, flush=True)
                shutil.rmtree(folder)
            same.append(runs["one"] == runs["many"] and len(runs["one"]) > 0)
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    one, many = statistics.median(one_times), statistics.median(many_times)
    ratio = many / one
    print(f"many, cold, {len(job['docs'])} documents, -threads {args.threads}, {args.delay_ms:g} ms per picture")
    print(f"  one process            median {one:6.2f} s   ({', '.join(f'{t:.2f}' for t in one_times)})")
    print(f"  fill-parallel -j {args.jobs:<5} median {many:6.2f} s   ({', '.join(f'{t:.2f}' for t in many_times)})")
    print(f"  ratio {ratio:.2f} (target <= {TARGET}): {'PASS' if ratio <= TARGET else 'MISS'}")
    print(f"  outputs and caches identical: {'yes' if all(same) else 'NO'}")


if __name__ == "__main__":
    main()
