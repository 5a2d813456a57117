#!/usr/bin/python3
"""Folder benchmark: `qmhost convert` of one folder of N small textured files,
at two sizes, in files per second. The time of a conversion must grow with
the number of files and no faster: files per second stays about the same
from the smaller folder to the larger.

    /usr/bin/python3 bench/folder_scaling.py --build build [--sizes 1000,10000] [--rounds 3]

Each file (make_bench_files DIR --folder N, our own writer) is a small grid
whose material names skin.tga, a 2 x 2 picture beside them, so every save
looks its texture up in the folder of N + 1 files. The files are converted
to .glb with one job (-j 1, so the figures do not depend on the cores a
shared machine leaves free) into a folder of their own; printed per size:
the fastest wall time and the least CPU time (user + system) of the rounds
and the files per second each gives, then the ratio of the larger folder's
rate to the smaller's (1.0: linear time). On a busy machine the CPU time is
the steadier of the two.
Nothing is asserted.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Runs argv, its output to /dev/null; returns (wall s, cpu s of it and its children)."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(argv)} exited with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--build', required=True, help='the build folder (qmhost, make_bench_files)')
    parser.add_argument('--qmhost', help='the qmhost to measure (default: BUILD/qmhost)')
    parser.add_argument('--sizes', default='1000,10000', help='the numbers of files, comma-separated')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--work', help='the folder for the files (default: a temporary one)')
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    qmhost = os.path.abspath(args.qmhost or os.path.join(build, 'qmhost'))
    sizes = [int(size) for size in args.sizes.split(',')]
    work = args.work or tempfile.mkdtemp(prefix='qm_folder_')
    rates = []
    try:
        for size in sizes:
            folder = os.path.join(work, f'in{size}')
            subprocess.run([os.path.join(build, 'make_bench_files'), folder, '--folder', str(size)],
                           check=True)
            best = best_cpu = None
            for _ in range(args.rounds):
                out = os.path.join(work, f'out{size}')
                shutil.rmtree(out, ignore_errors=True)
                wall, cpu = run([qmhost, 'convert', '-q', '-j', '1', folder, '-d', out])
                best = wall if best is None else min(best, wall)
                best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
            rates.append((size / best, size / best_cpu))
            print(f'{size:6d} files: {best:7.2f} s, {size / best:7.0f} files/s; '
                  f'CPU {best_cpu:7.2f} s, {size / best_cpu:7.0f} files/s', flush=True)
            shutil.rmtree(folder)
        if len(rates) > 1:
            print(f'files per second, {sizes[-1]} over {sizes[0]} files: '
                  f'{rates[-1][0] / rates[0][0]:.2f} by the clock, {rates[-1][1] / rates[0][1]:.2f} '
                  'in CPU time (1.0: linear time)')
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
