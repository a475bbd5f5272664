"""How long velmora takes to start: `import velmora` and `velmora --version` in a fresh
interpreter, each the median (and least) of --repeat warm runs after one run that fills the
caches of the file system and of compiled modules. The CPU time (user and system) beside the
wall time shows what the start costs on a machine busy with other work, where waiting for a
core inflates the wall time.

Usage: python bench/startup.py [--repeat N]
"""

import argparse
import resource
import statistics
import subprocess
import sys
import time

COMMANDS = {
    "import velmora": [sys.executable, "-c", "import velmora"],
    "velmora --version": [sys.executable, "-m", "velmora", "--version"],
}


def _children_cpu_s():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_times_s(command, repeat):
    """The wall and CPU times of each of `repeat` runs of `command`, after one run not counted."""
    subprocess.run(command, check=True, capture_output=True)
    wall_s, cpu_s = [], []
    for _ in range(repeat):
        start_wall_s, start_cpu_s = time.perf_counter(), _children_cpu_s()
        subprocess.run(command, check=True, capture_output=True)
        wall_s.append(time.perf_counter() - start_wall_s)
        cpu_s.append(_children_cpu_s() - start_cpu_s)
    return wall_s, cpu_s


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=10)
    repeat = parser.parse_args().repeat
    for name, command in COMMANDS.items():
        wall_s, cpu_s = run_times_s(command, repeat)
        print(
            f"{name:<20} wall: median {statistics.median(wall_s):.3f} s, least {min(wall_s):.3f} s;"
            f" CPU: median {statistics.median(cpu_s):.3f} s"
        )


if __name__ == "__main__":
    main()
