#!/usr/bin/env python3
"""Time from process start to the first painted frame, median of runs, on the offscreen platform:
the program started again in a data folder it has used before (never enrolled, so it opens the
transfer screen again), in the folder of an enrolled installation with one occupied flat (the house
screen and the splash), the program's very first start in a new folder, and a bare toolkit program
that shows an empty window."""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(exe, folder):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder + "/cfg")
    start = time.monotonic_ns()
    out = subprocess.run([exe], cwd=folder, env=env, capture_output=True, text=True, timeout=60).stdout
    return (int(out.strip().splitlines()[-1]) - start) / 1e6


def report(name, times):
    print(f"{name}: median {statistics.median(times):.1f} ms of {len(times)} runs "
          f"({', '.join(f'{t:.1f}' for t in times)})")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = f"{build}/bench/startup/startup_sirkanto"
    bare = f"{build}/bench/startup/startup_bare"
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o700)
        run(program, folder)
        report("program, used data folder", [run(program, folder) for _ in range(runs)])
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o700)
        subprocess.run([program, "--enrol"], cwd=folder, check=True, timeout=60,
                       env=dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder + "/cfg"))
        run(program, folder)
        report("program, enrolled installation", [run(program, folder) for _ in range(runs)])
    first = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o700)
            first.append(run(program, folder))
    report("program, first start in a new folder", first)
    with tempfile.TemporaryDirectory() as folder:
        report("bare window", [run(bare, folder) for _ in range(runs)])


main()
