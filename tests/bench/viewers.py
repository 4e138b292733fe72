#!/usr/bin/env python3
"""Simulated viewers on loopback against a Lumora.exe that compresses with the test codec.

Each viewer reads the header and every record in full and takes the frame number and the
compression tick from the test codec's frame header in each record. Frames are numbered
by the codec one after another, so a run's frames are all the frames made in it, whether
any viewer got them or not; a viewer's share is the part of them it received. The
server's memory and threads come from /proc of its process.

The test codec's frames are whole pictures (230 kB): 1,500 viewers read 345 MB/s, more than
one Python process keeps up with. The runs of many viewers and the viewers at the limit are
therefore spread over --processes worker processes, each with its own viewers on its own
selector, which this process asks for their figures; the burst and the slow viewers, a
few bytes each, stay in this process. Four kinds of load:

  --counts 10,100,500,1500   that many viewers at once, connected in bursts; once every
                             one has its first record, a run of --frames frames
  --burst 500                that many connecting in the same instant: the share that has
                             its header within 10 s
  --bad 10,10 --seconds 60   2 healthy viewers beside that many that stop reading after
                             the header and that many that read 2 KB/s: the healthy ones'
                             share, and the capture period from the frames' ticks
  --limit 1600 --select CMD  the server's limit of viewers, and 20 more that it must close
                             at once; then CMD replaces the compressor through the tray and
                             "Select...", and the viewers' share of the new stream's frames

  viewers.py --pid UNIX_PID [--counts ...] [--frames 10] [--burst N] [--bad S,C] [--seconds 60]
             [--limit N --select CMD] [--processes N]
"""
import argparse
import errno
import multiprocessing
import os
import resource
import selectors
import shlex
import socket
import struct
import subprocess
import sys
import time

PORT = 8844
HEADER_BYTES = 88
# TestFrameHeader: magic, keyRequested, frameNumber, hadPrevious, state, quality,
# payloadSize, compressTick.
FRAME_NUMBER_AT = 8
COMPRESS_TICK_AT = 28
FRAME_HEAD_BYTES = 32
LARGEST_RECORD = 4 * 320 * 3 * 240
# Viewers connect this many at a time, each group once the one before has its headers.
CONNECT_BURST = 250
HEADER_WAIT_S = 60
FIRST_RECORD_WAIT_S = 90
RUN_WAIT_S = 90
# A frame is sent to each viewer within about half a second of its making; after the
# run's last frame the stragglers get this long.
GRACE_S = 5
SETTLE_WAIT_S = 60
RSS_SAMPLE_S = 0.25
BURST_WINDOW_S = 10
HEALTHY = 2
BEYOND_LIMIT = 20
SELECT_WAIT_S = 90
# A worker looks for the next question between selects this long.
WORKER_PUMP_S = 0.02
# A worker that does not answer in this long is taken for dead.
ANSWER_WAIT_S = 120
# 2 KB/s: 200 bytes every tenth of a second.
CRAWL_BYTES = 200
CRAWL_PAUSE_S = 0.1
# Under Wine a thread's stack lives in one anonymous mapping of about 2 MB (the Windows
# stack, rounded up to 1 MB, and the Unix side's); this is how they are told apart.
THREAD_MAPPING_KB = (1900, 2200)


def pump_until(pump, test, seconds, step):
    """Pumps in steps until the test holds or the time is up; returns whether it held."""
    end = time.monotonic() + seconds
    while not test():
        if time.monotonic() > end:
            return False
        pump(step)
    return True


class Viewer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.need = HEADER_BYTES
        self.phase = "header"
        self.head = bytearray()
        self.length = 0
        self.frames = []
        self.ticks = {}
        self.count = 0
        self.header_at = None
        self.watched = False
        self.closed = False
        self.closed_at = None
        self.broken = False

    def start_connect(self):
        """Non-blocking: the connection completes while others are started."""
        self.sock.setblocking(False)
        result = self.sock.connect_ex(("127.0.0.1", PORT))
        if result not in (0, errno.EINPROGRESS):
            raise OSError(result, "connect")

    def feed(self, view):
        """Walks the bytes through header, length, data and count."""
        i, n = 0, len(view)
        while i < n:
            take = min(self.need, n - i)
            if self.phase == "data":
                want = FRAME_HEAD_BYTES - len(self.head)
                if want > 0:
                    self.head += view[i:i + min(want, take)]
            else:
                self.head += view[i:i + take]
            i += take
            self.need -= take
            if self.need == 0:
                self.advance()

    def advance(self):
        if self.phase == "header":
            self.header_at = time.monotonic()
            self.phase, self.need = "length", 4
        elif self.phase == "length":
            self.length = struct.unpack("<I", bytes(self.head[:4]))[0]
            if self.length == 0 or self.length > LARGEST_RECORD:
                raise ValueError("record length %d: stream out of step" % self.length)
            self.phase, self.need = "data", self.length
        elif self.phase == "data":
            frame = -1
            if len(self.head) >= FRAME_HEAD_BYTES:
                frame = struct.unpack_from("<i", self.head, FRAME_NUMBER_AT)[0]
                self.ticks[frame] = struct.unpack_from("<I", self.head, COMPRESS_TICK_AT)[0]
            self.frames.append((frame, time.monotonic()))
            self.phase, self.need = "count", 4
        else:
            self.count = struct.unpack("<I", bytes(self.head[:4]))[0]
            self.phase, self.need = "length", 4
        self.head = bytearray()


def rss_and_threads(pid):
    rss = threads = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
    except OSError:
        pass
    return rss, threads


def thread_mapping_rss(pid):
    """Resident kB in the mappings that hold the threads' stacks."""
    total = 0
    size = 0
    anonymous = False
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                    anonymous = len(fields) == 5
                elif fields[0] == "Size:":
                    size = int(fields[1])
                elif fields[0] == "Rss:" and anonymous and THREAD_MAPPING_KB[0] <= size <= THREAD_MAPPING_KB[1]:
                    total += int(fields[1])
    except OSError:
        pass
    return total


class Load:
    def __init__(self, pid):
        self.pid = pid
        self.sel = selectors.DefaultSelector()
        self.buffer = bytearray(1 << 20)
        self.view = memoryview(self.buffer)
        self.viewers = []
        self.stalled = []
        self.crawlers = []
        self.rss_peak = 0
        self.next_sample = 0.0

    def open(self, v):
        v.start_connect()
        self.sel.register(v.sock, selectors.EVENT_READ, v)
        v.watched = True
        self.viewers.append(v)

    def open_burst(self, count):
        fresh = [Viewer() for _ in range(count)]
        for v in fresh:
            self.open(v)
        return fresh

    def close(self, v):
        if not v.closed:
            if v.watched:
                self.sel.unregister(v.sock)
            v.sock.close()
            v.closed = True
            v.closed_at = time.monotonic()

    def stall(self, v):
        """Reads no more from this viewer."""
        self.sel.unregister(v.sock)
        v.watched = False
        self.viewers.remove(v)
        self.stalled.append(v)

    def crawl(self, v):
        """Reads this viewer at 2 KB/s from now on."""
        self.sel.unregister(v.sock)
        v.watched = False
        self.viewers.remove(v)
        v.next_read = time.monotonic()
        self.crawlers.append(v)

    def receive(self, v, limit):
        try:
            got = v.sock.recv_into(self.buffer, limit)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            got = 0
        if got == 0:
            self.close(v)
            return
        try:
            v.feed(self.view[:got])
        except ValueError:
            v.broken = True
            self.close(v)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        wait = 0.05 if self.crawlers else 0.2
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            for key, _ in self.sel.select(min(left, wait)):
                self.receive(key.data, 0)
            now = time.monotonic()
            for v in self.crawlers:
                if not v.closed and now >= v.next_read:
                    v.next_read += CRAWL_PAUSE_S
                    self.receive(v, CRAWL_BYTES)
            if now >= self.next_sample:
                self.next_sample = now + RSS_SAMPLE_S
                self.rss_peak = max(self.rss_peak, rss_and_threads(self.pid)[0])

    def newest_frame(self, viewers=None):
        return max((v.frames[-1][0] for v in (viewers or self.viewers) if v.frames), default=-1)

    def wait_until(self, test, seconds, step=0.1):
        return pump_until(self.pump, test, seconds, step)

    def close_all(self, threads_idle):
        """Closes every connection and waits for the server's senders to end."""
        for v in self.viewers + self.stalled + self.crawlers:
            self.close(v)
        self.viewers, self.stalled, self.crawlers = [], [], []
        settled = time.monotonic() + SETTLE_WAIT_S
        while rss_and_threads(self.pid)[1] > threads_idle and time.monotonic() < settled:
            time.sleep(0.2)


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    rank = max(1, min(len(values), int(p / 100.0 * len(values) + 0.999999)))
    return values[rank - 1]


def connect_in_bursts(crowd, tag, count):
    """Opens the viewers of tag in groups; returns the seconds until the last had its header."""
    started = time.monotonic()
    opened = 0
    while opened < count:
        group = "%s/%d" % (tag, opened)
        size = min(CONNECT_BURST, count - opened)
        crowd.open(tag, group, size)
        opened += size
        crowd.wait_until(lambda: crowd.all(group, "header"), HEADER_WAIT_S)
    return time.monotonic() - started


def run(crowd, count, run_frames):
    rss_idle, threads_idle = rss_and_threads(crowd.pid)
    stacks_idle = thread_mapping_rss(crowd.pid)
    crowd.rss_peak = rss_idle
    tag = "run%d" % count
    ramp_s = connect_in_bursts(crowd, tag, count)
    everyone = crowd.wait_until(lambda: crowd.all(tag, "frames"), FIRST_RECORD_WAIT_S)
    _, threads_loaded = rss_and_threads(crowd.pid)
    stacks_loaded = thread_mapping_rss(crowd.pid)

    first = crowd.newest_frame()
    last = first + run_frames
    complete = crowd.wait_until(lambda: crowd.newest_frame() >= last, RUN_WAIT_S)
    crowd.pump(GRACE_S)
    run_s = crowd.first_arrival(last) - crowd.first_arrival(first) if complete else float("nan")

    shares, dropped, broken = crowd.shares(tag, first, last, run_frames)
    below = sum(1 for s in shares if s < 95.0)
    rss_loaded = crowd.rss_peak

    crowd.close_all(threads_idle)
    rss_after, threads_after = rss_and_threads(crowd.pid)

    print("viewers n=%d connected_in_s=%.1f all_streaming=%s frames=%d run_complete=%s frame_interval_s=%.2f"
          % (count, ramp_s, "yes" if everyone else "no", run_frames, "yes" if complete else "no",
             run_s / run_frames))
    print("viewers n=%d received_min=%.1f%% received_p5=%.1f%% received_mean=%.1f%% below_95=%d dropped=%d "
          "out_of_step=%d" % (count, min(shares), percentile(shares, 5), sum(shares) / len(shares), below, dropped,
                              broken))
    print("viewers n=%d rss_idle_mb=%.1f rss_peak_mb=%.1f rss_after_mb=%.1f per_viewer_kb=%.0f "
          "thread_stacks_per_viewer_kb=%.0f threads_idle=%d threads_loaded=%d threads_after=%d"
          % (count, rss_idle / 1024, rss_loaded / 1024, rss_after / 1024, (rss_loaded - rss_idle) / count,
             (stacks_loaded - stacks_idle) / count, threads_idle, threads_loaded, threads_after))
    sys.stdout.flush()


def burst(load, count):
    _, threads_idle = rss_and_threads(load.pid)
    started = time.monotonic()
    fresh = load.open_burst(count)
    load.wait_until(lambda: all(v.header_at or v.closed for v in fresh), BURST_WINDOW_S, step=0.02)
    served = [v.header_at - started for v in fresh if v.header_at and v.header_at - started <= BURST_WINDOW_S]
    refused = sum(1 for v in fresh if v.closed)
    load.close_all(threads_idle)
    print("burst n=%d served_10s=%.1f%% last_header_s=%.2f refused=%d"
          % (count, 100.0 * len(served) / count, max(served, default=float("nan")), refused))
    sys.stdout.flush()


def bad(load, stalled, crawling, seconds):
    """The healthy viewers' share and the capture period beside viewers that cannot keep up."""
    _, threads_idle = rss_and_threads(load.pid)
    fresh = load.open_burst(HEALTHY + stalled + crawling)
    load.wait_until(lambda: all(v.header_at or v.closed for v in fresh), HEADER_WAIT_S)
    healthy = fresh[:HEALTHY]
    for v in fresh[HEALTHY:HEALTHY + stalled]:
        load.stall(v)
    for v in fresh[HEALTHY + stalled:]:
        load.crawl(v)
    load.wait_until(lambda: all(v.frames for v in healthy), FIRST_RECORD_WAIT_S)
    first = load.newest_frame(healthy)
    load.pump(seconds)
    last = load.newest_frame(healthy)
    made = max(last - first, 1)
    shares = [100.0 * len({f for f, _ in v.frames if first < f <= last}) / made for v in healthy]
    ticks = {}
    for v in healthy:
        ticks.update(v.ticks)
    periods = [(ticks[f + 1] - ticks[f]) & 0xFFFFFFFF for f in sorted(ticks) if first <= f < last and f + 1 in ticks]
    counted = min(v.count for v in healthy)
    load.close_all(threads_idle)
    print("bad healthy=%d stalled=%d crawling=%d seconds=%d frames=%d healthy_received_min=%.1f%% "
          "capture_period_ms p50=%.0f p95=%.0f max=%.0f viewers_counted_at_end=%d"
          % (HEALTHY, stalled, crawling, seconds, made, min(shares), percentile(periods, 50),
             percentile(periods, 95), percentile(periods, 100), counted))
    sys.stdout.flush()


def new_stream(frames):
    """The frame numbers that follow the first time they go down: the replaced stream's."""
    numbers = [f for f, _ in frames]
    for i in range(1, len(numbers)):
        if numbers[i] < numbers[i - 1]:
            return numbers[i:]
    return []


def at_limit(crowd, limit, select, run_frames):
    """The server full: those beyond the limit are closed at once, the tray and "Select..."
    still work, and every viewer goes on with the new stream."""
    _, threads_idle = rss_and_threads(crowd.pid)
    connect_in_bursts(crowd, "limit", limit)
    crowd.wait_until(lambda: crowd.all("limit", "frames"), FIRST_RECORD_WAIT_S)
    started = time.monotonic()
    beyond = crowd.local.open_burst(BEYOND_LIMIT)
    crowd.wait_until(lambda: all(v.closed or v.header_at for v in beyond), BURST_WINDOW_S, step=0.02)
    closed = [v.closed_at - started for v in beyond if v.closed and not v.header_at]

    replacing = subprocess.Popen(shlex.split(select))
    deadline = time.monotonic() + SELECT_WAIT_S
    while replacing.poll() is None and time.monotonic() < deadline:
        crowd.pump(0.1)
    if replacing.poll() is None:
        replacing.kill()
    replaced = replacing.wait() == 0
    crowd.wait_until(lambda: crowd.new_stream_newest("limit") >= run_frames, RUN_WAIT_S)
    crowd.pump(GRACE_S)
    shares, dropped = crowd.new_stream_shares("limit", run_frames)
    crowd.close_all(threads_idle)
    print("limit n=%d beyond=%d beyond_closed=%d beyond_closed_in_s=%.2f select=%s new_stream_received_min=%.1f%% "
          "dropped=%d" % (limit, BEYOND_LIMIT, len(closed), max(closed, default=float("nan")),
                          "ok" if replaced else "failed", min(shares), dropped))
    sys.stdout.flush()


# What a worker answers, each over the viewers of one tag that it holds.
def w_open(load, groups, tag, group, count):
    fresh = load.open_burst(count)
    groups.setdefault(tag, []).extend(fresh)
    groups[group] = fresh


def w_all(load, groups, tag, what):
    viewers = groups.get(tag, [])
    if what == "header":
        return all(v.header_at or v.closed for v in viewers)
    return all(v.frames or v.closed for v in viewers)


def w_newest(load, groups):
    return load.newest_frame()


def w_first_arrival(load, groups, frame):
    return min((t for v in load.viewers for f, t in v.frames if f == frame), default=None)


def w_shares(load, groups, tag, first, last, run_frames):
    viewers = groups.get(tag, [])
    shares = [100.0 * len({f for f, _ in v.frames if first < f <= last}) / run_frames for v in viewers]
    return (shares, sum(1 for v in viewers if v.closed and not v.broken), sum(1 for v in viewers if v.broken))


def w_new_stream_newest(load, groups, tag):
    return max((max(new_stream(v.frames), default=-1) for v in groups.get(tag, [])), default=-1)


def w_new_stream_shares(load, groups, tag, run_frames):
    viewers = groups.get(tag, [])
    shares = [100.0 * len({f for f in new_stream(v.frames) if 1 <= f <= run_frames}) / run_frames for v in viewers]
    return (shares, sum(1 for v in viewers if v.closed))


def w_close_all(load, groups):
    for v in load.viewers + load.stalled + load.crawlers:
        load.close(v)
    load.viewers, load.stalled, load.crawlers = [], [], []
    groups.clear()


WORK = {"open": w_open, "all": w_all, "newest": w_newest, "first_arrival": w_first_arrival, "shares": w_shares,
        "new_stream_newest": w_new_stream_newest, "new_stream_shares": w_new_stream_shares,
        "close_all": w_close_all}


def worker(link, pid):
    """Reads its viewers between questions; ends when asked to or when this process is gone."""
    load = Load(pid)
    groups = {}
    try:
        while True:
            while link.poll():
                question = link.recv()
                if question is None:
                    return
                name, args = question
                link.send(WORK[name](load, groups, *args))
            load.pump(WORKER_PUMP_S)
    except (EOFError, OSError, KeyboardInterrupt):
        return
    finally:
        w_close_all(load, groups)


class Crowd:
    """Viewers spread over worker processes, and a few of this process's own (local)."""

    def __init__(self, pid, processes):
        self.pid = pid
        self.rss_peak = 0
        self.next_sample = 0.0
        context = multiprocessing.get_context("fork")
        self.links, self.workers = [], []
        for _ in range(processes):
            mine, theirs = context.Pipe()
            process = context.Process(target=worker, args=(theirs, pid), daemon=True)
            process.start()
            theirs.close()
            self.links.append(mine)
            self.workers.append(process)
        self.local = Load(pid)

    def ask_each(self, questions):
        for link, question in zip(self.links, questions):
            link.send(question)
        answers = []
        for link in self.links:
            if not link.poll(ANSWER_WAIT_S):
                raise RuntimeError("a viewer process did not answer")
            answers.append(link.recv())
        return answers

    def ask(self, name, *args):
        return self.ask_each([(name, args)] * len(self.links))

    def open(self, tag, group, count):
        n = len(self.links)
        self.ask_each([("open", (tag, group, count // n + (1 if i < count % n else 0))) for i in range(n)])

    def all(self, tag, what):
        return all(self.ask("all", tag, what))

    def newest_frame(self):
        return max(self.ask("newest"))

    def first_arrival(self, frame):
        return min((t for t in self.ask("first_arrival", frame) if t is not None), default=0.0)

    def shares(self, tag, first, last, run_frames):
        answers = self.ask("shares", tag, first, last, run_frames)
        return [s for a in answers for s in a[0]], sum(a[1] for a in answers), sum(a[2] for a in answers)

    def new_stream_newest(self, tag):
        return max(self.ask("new_stream_newest", tag))

    def new_stream_shares(self, tag, run_frames):
        answers = self.ask("new_stream_shares", tag, run_frames)
        return [s for a in answers for s in a[0]], sum(a[1] for a in answers)

    def pump(self, seconds):
        """The workers read on their own; this process reads its own viewers and samples the server."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            self.local.pump(min(left, RSS_SAMPLE_S))
            now = time.monotonic()
            if now >= self.next_sample:
                self.next_sample = now + RSS_SAMPLE_S
                self.rss_peak = max(self.rss_peak, rss_and_threads(self.pid)[0])

    def wait_until(self, test, seconds, step=0.1):
        return pump_until(self.pump, test, seconds, step)

    def close_all(self, threads_idle):
        self.ask("close_all")
        self.local.close_all(threads_idle)

    def end(self):
        for link in self.links:
            try:
                link.send(None)
            except OSError:
                pass
        for process in self.workers:
            process.join(SETTLE_WAIT_S)
            if process.is_alive():
                process.kill()
                process.join(SETTLE_WAIT_S)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--counts", default="")
    parser.add_argument("--frames", type=int, default=10)
    parser.add_argument("--burst", type=int, default=0)
    parser.add_argument("--bad", default="")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--select", default="")
    parser.add_argument("--processes", type=int, default=max(2, min(8, os.cpu_count() or 2)))
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    crowd = Crowd(args.pid, args.processes)
    try:
        if args.burst:
            burst(crowd.local, args.burst)
        for count in (int(c) for c in args.counts.split(",") if c):
            run(crowd, count, args.frames)
        if args.bad:
            stalled, crawling = (int(n) for n in args.bad.split(","))
            bad(crowd.local, stalled, crawling, args.seconds)
        if args.limit:
            at_limit(crowd, args.limit, args.select, args.frames)
    finally:
        crowd.end()


if __name__ == "__main__":
    main()
