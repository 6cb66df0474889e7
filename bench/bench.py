#!/usr/bin/env python3
"""Copy throughput of quorvex against cp, cat and xdelta3.

Generates random inputs and code files in a scratch folder (removed at the
end), runs every contender of a case in turn, round after round, and prints
for each: median wall and CPU seconds, peak resident memory, and the median
of the per-round ratios against cp measured in the same round.  Every
quorvex output is compared with the expected file, so a fast wrong run
never counts.

    bench/bench.py [--rounds N] [--cases 1g-10k,1g-1m,64m-10k,4g-10k,xfs,tty,win-1g-10k] [--dir D]

The program is build/default/quorvex (or --quorvex PATH).  Uses GNU time
(Debian package `time`) for the peak memory, and xdelta3 and tmux when they
are installed.  The xfs case (1 GiB, 10,000 corrections, on an XFS file
system that shares blocks, made in a loop image) needs root and mkfs.xfs
(xfsprogs), and says so when it skips; there the ratios are against
`cp --reflink=never` and `cp --reflink=always` on the same file system.
The case win-1g-10k runs the Windows build under Wine
(build/windows/quorvex.exe, or --quorvex-exe PATH, with the Wine prefix
beside it), against cp and the Linux build in the same rounds; it is run
only when asked for.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
GIB = 1 << 30
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"

CASES = {
    "64m-10k": (64 * MIB, 10_000),
    "1g-10k": (GIB, 10_000),
    "1g-1m": (GIB, 1_000_000),
    "4g-10k": (4 * GIB, 10_000),
    "win-1g-10k": (GIB, 10_000),
}


def base62(n):
    s = ""
    while n:
        s = DIGITS[n % 62] + s
        n //= 62
    return s or "0"


def make_input(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 16 * MIB)
            f.write(os.urandom(n))
            left -= n


def make_code(path, size, count, rng):
    """Rising positions, 30 pairs a block, the last block under 30.  A code
    names positions below 2^31 only, so the corrections of a larger input
    fall in its first 2 GiB."""
    positions = sorted(rng.sample(range(1, min(size, 2**31 - 1) + 1), count))
    values = [rng.randrange(256) for _ in positions]
    with open(path, "w") as f:
        for i in range(0, count + 1, 30):
            text = "".join(f"{base62(p)}-{v}-" for p, v in
                           zip(positions[i:i + 30], values[i:i + 30]))
            f.write("\n" + text.ljust(359))
    return positions, values


def make_expected(src, dst, positions, values):
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        k, offset = 0, 0
        while True:
            chunk = bytearray(fi.read(64 * MIB))
            if not chunk:
                break
            end = offset + len(chunk)
            while k < len(positions) and positions[k] <= end:
                chunk[positions[k] - 1 - offset] = values[k]
                k += 1
            fo.write(chunk)
            offset = end


GNU_TIME = "/usr/bin/time"


def run(argv, stdout=None):
    """Wall seconds, CPU seconds and peak RSS in KiB of one command, in a
    session of its own (so no controlling terminal) with standard input
    closed.  A child forked from this process would count this process's
    memory as its own, so the peak is taken by GNU time."""
    rss_file = tempfile.NamedTemporaryFile(prefix="quorvex-rss-", delete=False)
    rss_file.close()
    wrapped = [GNU_TIME, "-f", "%M", "-o", rss_file.name, *argv] if os.access(GNU_TIME, os.X_OK) else argv
    start = time.perf_counter()
    proc = subprocess.Popen(wrapped, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=lambda: os.close(0))
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    text = open(rss_file.name).read().split()
    os.remove(rss_file.name)
    if code != 0:
        raise RuntimeError(f"{argv[0]} exited {code}")
    return wall, usage.ru_utime + usage.ru_stime, int(text[-1]) if text else None


def same(a, b):
    return subprocess.call(["cmp", "-s", a, b]) == 0


def contenders(quorvex, inp, code, out, delta):
    def q():
        return run([quorvex, inp, out, code], stdout=subprocess.DEVNULL)

    def cp():
        return run(["cp", inp, out])

    def cat():
        with open(out, "wb") as f:
            return run(["cat", inp], stdout=f)

    def xd():
        return run(["xdelta3", "-d", "-f", "-s", inp, delta, out])

    found = [("quorvex", q, True), ("cp", cp, False), ("cat", cat, False)]
    if delta:
        found.append(("xdelta3 -d", xd, True))
    return found


def prepare(name, size, count, scratch, rng):
    """The input (kept while the size stays), its code and expected output."""
    inp = os.path.join(scratch, "in.dat")
    code = os.path.join(scratch, "code.txt")
    expected = os.path.join(scratch, "expected.dat")
    if not os.path.exists(inp) or os.path.getsize(inp) != size:
        print(f"# {name}: generating {size // MIB} MiB", file=sys.stderr, flush=True)
        make_input(inp, size)
    positions, values = make_code(code, size, count, rng)
    make_expected(inp, expected, positions, values)
    return inp, code, expected


def windows_contenders(args, inp, code, out):
    """quorvex.exe under Wine, cp, and the Linux build.  Wine's server is
    kept up for the whole case by the caller, as the tests do, so that no
    round pays its start-up."""
    def qw():
        return run(["wine", args.quorvex_exe, inp, out, code], stdout=subprocess.DEVNULL)

    def q():
        return run([args.quorvex, inp, out, code], stdout=subprocess.DEVNULL)

    def cp():
        return run(["cp", inp, out])

    return [("quorvex.exe under Wine", qw, True), ("cp", cp, False), ("quorvex (Linux)", q, True)]


def with_wine(args, body):
    if shutil.which("wine") is None or not os.path.exists(args.quorvex_exe):
        print(f"# win-1g-10k: wine or {args.quorvex_exe} is missing, skipped", file=sys.stderr)
        return
    prefix = os.path.join(os.path.dirname(args.quorvex_exe), "wine")
    os.environ["WINEPREFIX"] = prefix
    os.environ["WINEDEBUG"] = "-all"
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.call(["wineserver", "-p"], **quiet)
    subprocess.call(["wineboot"], **quiet)
    try:
        body()
    finally:
        subprocess.call(["wineserver", "-k"], **quiet)


def bench_case(name, size, count, args, scratch, rng, table):
    inp, code, expected = prepare(name, size, count, scratch, rng)
    out = os.path.join(scratch, "out.dat")
    delta = os.path.join(scratch, "delta.xd3")
    have_xdelta = shutil.which("xdelta3") is not None and not name.startswith("win-")
    if have_xdelta:
        subprocess.check_call(["xdelta3", "-e", "-f", "-s", inp, expected, delta],
                              stdout=subprocess.DEVNULL)
    if name.startswith("win-"):
        runs = windows_contenders(args, inp, code, out)
    else:
        runs = contenders(args.quorvex, inp, code, out, delta if have_xdelta else None)
    # Warm the page cache for everybody.
    run(["cat", inp], stdout=subprocess.DEVNULL)
    results = {n: [] for n, _, _ in runs}
    for rnd in range(args.rounds):
        order = runs[rnd % len(runs):] + runs[:rnd % len(runs)]
        for n, fn, check in order:
            if os.path.exists(out):
                os.remove(out)
            results[n].append(fn())
            if check and not same(out, expected):
                raise RuntimeError(f"{n}: wrong output in case {name}")
    cp_walls = [w for w, _, _ in results["cp"]]
    for n, _, _ in runs:
        walls = [w for w, _, _ in results[n]]
        ratios = [w / c for w, c in zip(walls, cp_walls)]
        table.append((n, size, count, statistics.median(walls),
                      statistics.median([c for _, c, _ in results[n]]),
                      max((r for _, _, r in results[n] if r is not None), default=None),
                      statistics.median(ratios)))
    os.remove(out)


def bench_xfs(args, scratch, rng, table):
    """1 GiB with 10,000 corrections on XFS with reflink, in a loop image:
    quorvex against cp copying the data and cp sharing the blocks."""
    if os.geteuid() != 0 or shutil.which("mkfs.xfs") is None:
        print("# xfs: skipped (needs root and mkfs.xfs, from xfsprogs)", file=sys.stderr)
        return
    inp, code, expected = prepare("xfs", GIB, 10_000, scratch, rng)
    image = os.path.join(scratch, "xfs.img")
    mnt = os.path.join(scratch, "xfs")
    os.makedirs(mnt, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(4 * GIB)
    made = subprocess.run(["mkfs.xfs", "-q", "-f", "-m", "reflink=1", image], capture_output=True, text=True)
    if made.returncode != 0 or subprocess.run(["mount", "-o", "loop", image, mnt],
                                              capture_output=True).returncode != 0:
        print(f"# xfs: skipped (no XFS in a loop image here) {made.stderr.strip()}", file=sys.stderr)
        return
    try:
        xin = os.path.join(mnt, "in.dat")
        out = os.path.join(mnt, "out.dat")
        subprocess.check_call(["cp", "--reflink=never", inp, xin])
        subprocess.check_call(["sync"])
        runs = [("quorvex (xfs)", lambda: run([args.quorvex, xin, out, code], stdout=subprocess.DEVNULL), True),
                ("cp --reflink=never (xfs)", lambda: run(["cp", "--reflink=never", xin, out]), False),
                ("cp --reflink=always (xfs)", lambda: run(["cp", "--reflink=always", xin, out]), False)]
        results = {n: [] for n, _, _ in runs}
        for rnd in range(args.rounds):
            order = runs[rnd % len(runs):] + runs[:rnd % len(runs)]
            for n, fn, check in order:
                if os.path.exists(out):
                    os.remove(out)
                subprocess.check_call(["sync"])
                results[n].append(fn())
                if check and not same(out, expected):
                    raise RuntimeError(f"{n}: wrong output in case xfs")
        never = [w for w, _, _ in results["cp --reflink=never (xfs)"]]
        always = [w for w, _, _ in results["cp --reflink=always (xfs)"]]
        for n, _, _ in runs:
            walls = [w for w, _, _ in results[n]]
            table.append((n + " / never", GIB, 10_000, statistics.median(walls),
                          statistics.median([c for _, c, _ in results[n]]),
                          max((r for _, _, r in results[n] if r is not None), default=None),
                          statistics.median([w / c for w, c in zip(walls, never)])))
        walls = [w for w, _, _ in results["quorvex (xfs)"]]
        table.append(("quorvex (xfs) / always", GIB, 10_000, statistics.median(walls), None, None,
                      statistics.median([w / c for w, c in zip(walls, always)])))
        if os.path.exists(out):
            os.remove(out)
    finally:
        subprocess.run(["umount", mnt])


def tmux(sock, *argv):
    return subprocess.run(["tmux", "-L", sock, *argv], capture_output=True, text=True,
                          timeout=30)


def tty_run(sock, quorvex, inp, out, code, stamp, escape_after=None):
    """Wall seconds of one run inside a real 80x25 terminal; with
    escape_after, Escape is sent after that many seconds and the time from
    Escape to the end of the process is returned instead."""
    for p in (out, stamp):
        if os.path.exists(p):
            os.remove(p)
    script = (f"s=$(date +%s.%N); {quorvex} {inp} {out} {code}; "
              f"e=$(date +%s.%N); echo $s $e > {stamp}.tmp; mv {stamp}.tmp {stamp}")
    tmux(sock, "kill-server")
    tmux(sock, "new-session", "-d", "-x", "80", "-y", "25", script)
    sent = None
    if escape_after is not None:
        time.sleep(escape_after)
        sent = time.time()
        tmux(sock, "send-keys", "Escape")
    deadline = time.time() + 600
    while not os.path.exists(stamp):
        if time.time() > deadline:
            raise RuntimeError("the run in tmux did not end")
        time.sleep(0.01)
    tmux(sock, "kill-server")
    start, end = (float(x) for x in open(stamp).read().split())
    return end - sent if sent is not None else end - start


def bench_tty(args, scratch, rng, table):
    if shutil.which("tmux") is None:
        print("# tty: tmux is missing, skipped", file=sys.stderr)
        return
    inp, code, expected = prepare("tty", GIB, 10_000, scratch, rng)
    out = os.path.join(scratch, "out.dat")
    stamp = os.path.join(scratch, "stamp")
    sock = f"quorvex-bench-{os.getpid()}"
    shown, hidden = [], []
    for _ in range(args.rounds):
        shown.append(tty_run(sock, args.quorvex, inp, out, code, stamp))
        if not same(out, expected):
            raise RuntimeError("tty: wrong output")
        os.remove(out)
        hidden.append(run([args.quorvex, inp, out, code], stdout=subprocess.DEVNULL)[0])
        os.remove(out)
    ratios = [a / b for a, b in zip(shown, hidden)]
    table.append(("quorvex in tmux / without terminal", GIB, 10_000,
                  statistics.median(shown), None, None, statistics.median(ratios)))
    latencies = [tty_run(sock, args.quorvex, inp, out, code, stamp, escape_after=0.15)
                 for _ in range(args.rounds)]
    table.append(("Escape to exit, seconds (incl. tmux send-keys)", GIB, 10_000,
                  statistics.median(latencies), None, None, None))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cases", default="64m-10k,1g-10k,1g-1m,4g-10k,xfs,tty")
    parser.add_argument("--dir", default=None, help="scratch folder (default: a temporary one)")
    parser.add_argument("--quorvex", default=os.path.join(here, "..", "build", "default", "quorvex"))
    parser.add_argument("--quorvex-exe", default=os.path.join(here, "..", "build", "windows", "quorvex.exe"))
    args = parser.parse_args()
    args.quorvex = os.path.abspath(args.quorvex)
    args.quorvex_exe = os.path.abspath(args.quorvex_exe)
    if not os.access(args.quorvex, os.X_OK):
        sys.exit(f"{args.quorvex} is missing: build it first (see README)")
    rng = random.Random(2026)
    table = []
    scratch = tempfile.mkdtemp(prefix="quorvex-bench-", dir=args.dir)
    try:
        for name in args.cases.split(","):
            if name == "tty":
                bench_tty(args, scratch, rng, table)
            elif name.startswith("win-"):
                size, count = CASES[name]
                with_wine(args, lambda: bench_case(name, size, count, args, scratch, rng, table))
            elif name == "xfs":
                bench_xfs(args, scratch, rng, table)
            else:
                size, count = CASES[name]
                bench_case(name, size, count, args, scratch, rng, table)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def fmt(v, f):
        return "-" if v is None else f.format(v)
    print(f"{'contender':<48} {'size':>8} {'corr.':>9} {'wall s':>8} {'cpu s':>7} "
          f"{'peak RSS':>9} {'ratio':>7}")
    for n, size, count, wall, cpu, rss, ratio in table:
        print(f"{n:<48} {size // MIB:>6}Mi {count:>9} {wall:>8.3f} {fmt(cpu, '{:.3f}'):>7} "
              f"{fmt(rss and rss / 1024, '{:.1f}Mi'):>9} {fmt(ratio, '{:.3f}'):>7}")
    print(f"# {args.rounds} rounds; ratio: median of per-round ratios against cp "
          "(against the run without terminal for the tmux row; on xfs against the cp named)")


if __name__ == "__main__":
    main()
