#!/usr/bin/env python3
"""Simulated viewers on loopback against a Lumora.exe that compresses with the test codec.

For each viewer count it opens that many connections to 127.0.0.1:8844, reads the header
and every record in full, and takes the frame number from the test codec's frame header
in each record. Once every viewer has its first record, it waits for a run of frames; a
viewer's share is the part of that run's frames it received. Frames are numbered by the
codec one after another, so the run's frames are all the frames made in it, whether any
viewer got them or not. The server's memory and threads come from /proc of its process.

  viewers.py --pid UNIX_PID [--counts 10,100,500] [--frames 10]
"""
import argparse
import resource
import selectors
import socket
import struct
import sys
import time

PORT = 8844
HEADER_BYTES = 88
# TestFrameHeader: magic, keyRequested, frameNumber, ...
FRAME_NUMBER_END = 12
LARGEST_RECORD = 4 * 320 * 3 * 240
# The server listens with a backlog of 1. A connection that arrives while another waits
# to be accepted is answered with a SYN cookie, and if its last ACK meets a full accept
# queue it stays half open for good; so each viewer connects only once the listener's
# accept queue is empty again.
CONNECT_WAIT_S = 5
FIRST_RECORD_WAIT_S = 90
RUN_WAIT_S = 90
# A frame is sent to each viewer within about half a second of its making, and records
# go out one viewer at a time: after the run's last frame the stragglers get this long.
GRACE_S = 5
SETTLE_WAIT_S = 30
RSS_SAMPLE_S = 0.25


class Viewer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.need = HEADER_BYTES
        self.phase = "header"
        self.head = bytearray()
        self.length = 0
        self.frames = []
        self.closed = False
        self.broken = False

    def connect(self):
        self.sock.settimeout(CONNECT_WAIT_S)
        self.sock.connect(("127.0.0.1", PORT))
        self.sock.setblocking(False)

    def feed(self, view):
        """Walks the bytes through header, length, data and count."""
        i, n = 0, len(view)
        while i < n:
            take = min(self.need, n - i)
            if self.phase == "data":
                want = FRAME_NUMBER_END - len(self.head)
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
            self.phase, self.need = "length", 4
        elif self.phase == "length":
            self.length = struct.unpack("<I", bytes(self.head[:4]))[0]
            if self.length == 0 or self.length > LARGEST_RECORD:
                raise ValueError("record length %d: stream out of step" % self.length)
            self.phase, self.need = "data", self.length
        elif self.phase == "data":
            frame = struct.unpack("<i", bytes(self.head[8:12]))[0] if len(self.head) >= 12 else -1
            self.frames.append((frame, time.monotonic()))
            self.phase, self.need = "count", 4
        else:
            self.phase, self.need = "length", 4
        self.head = bytearray()


def accept_queue_length():
    """Connections that wait for the server's accept, from the listener's entry."""
    port = "%04X" % PORT
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[1].endswith(":" + port) and fields[3] == "0A":
                return int(fields[4].split(":")[1], 16)
    return 0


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


class Load:
    def __init__(self, pid):
        self.pid = pid
        self.sel = selectors.DefaultSelector()
        self.buffer = bytearray(1 << 20)
        self.view = memoryview(self.buffer)
        self.viewers = []
        self.rss_peak = 0
        self.next_sample = 0.0

    def open(self, v):
        v.connect()
        self.sel.register(v.sock, selectors.EVENT_READ, v)
        self.viewers.append(v)

    def close(self, v):
        if not v.closed:
            self.sel.unregister(v.sock)
            v.sock.close()
            v.closed = True

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            for key, _ in self.sel.select(min(left, 0.2)):
                v = key.data
                try:
                    got = v.sock.recv_into(self.buffer)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    got = 0
                if got == 0:
                    self.close(v)
                    continue
                try:
                    v.feed(self.view[:got])
                except ValueError:
                    v.broken = True
                    self.close(v)
            now = time.monotonic()
            if now >= self.next_sample:
                self.next_sample = now + RSS_SAMPLE_S
                self.rss_peak = max(self.rss_peak, rss_and_threads(self.pid)[0])

    def newest_frame(self):
        return max((v.frames[-1][0] for v in self.viewers if v.frames), default=-1)

    def first_arrival(self, frame):
        return min((t for v in self.viewers for f, t in v.frames if f == frame), default=0.0)

    def wait_until(self, test, seconds, step=0.1):
        end = time.monotonic() + seconds
        while not test():
            if time.monotonic() > end:
                return False
            self.pump(step)
        return True


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    rank = max(1, min(len(values), int(p / 100.0 * len(values) + 0.999999)))
    return values[rank - 1]


def run(load, count, run_frames):
    rss_idle, threads_idle = rss_and_threads(load.pid)
    load.rss_peak = rss_idle
    started = time.monotonic()
    fresh = []
    while len(fresh) < count:
        v = Viewer()
        load.open(v)
        fresh.append(v)
        load.wait_until(lambda: accept_queue_length() == 0, CONNECT_WAIT_S, step=0.002)
    ramp_s = time.monotonic() - started
    everyone = load.wait_until(lambda: all(v.frames or v.closed for v in fresh), FIRST_RECORD_WAIT_S)
    _, threads_loaded = rss_and_threads(load.pid)

    first = load.newest_frame()
    last = first + run_frames
    complete = load.wait_until(lambda: load.newest_frame() >= last, RUN_WAIT_S)
    load.pump(GRACE_S)
    run_s = load.first_arrival(last) - load.first_arrival(first) if complete else float("nan")

    shares = []
    for v in fresh:
        got = {f for f, _ in v.frames if first < f <= last}
        shares.append(100.0 * len(got) / run_frames)
    dropped = sum(1 for v in fresh if v.closed and not v.broken)
    broken = sum(1 for v in fresh if v.broken)
    below = sum(1 for s in shares if s < 95.0)
    rss_loaded = load.rss_peak

    for v in fresh:
        load.close(v)
    load.viewers = []
    settled = time.monotonic() + SETTLE_WAIT_S
    while rss_and_threads(load.pid)[1] > threads_idle and time.monotonic() < settled:
        time.sleep(0.2)
    rss_after, threads_after = rss_and_threads(load.pid)

    print("viewers n=%d connected_in_s=%.1f all_streaming=%s frames=%d run_complete=%s frame_interval_s=%.2f"
          % (count, ramp_s, "yes" if everyone else "no", run_frames, "yes" if complete else "no",
             run_s / run_frames))
    print("viewers n=%d received_min=%.1f%% received_p5=%.1f%% received_mean=%.1f%% below_95=%d dropped=%d "
          "out_of_step=%d" % (count, min(shares), percentile(shares, 5), sum(shares) / len(shares), below, dropped,
                              broken))
    print("viewers n=%d rss_idle_mb=%.1f rss_peak_mb=%.1f rss_after_mb=%.1f per_viewer_kb=%.0f "
          "threads_idle=%d threads_loaded=%d threads_after=%d"
          % (count, rss_idle / 1024, rss_loaded / 1024, rss_after / 1024, (rss_loaded - rss_idle) / count,
             threads_idle, threads_loaded, threads_after))
    sys.stdout.flush()
    return min(shares)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--counts", default="10,100,500")
    parser.add_argument("--frames", type=int, default=10)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    load = Load(args.pid)
    for count in (int(c) for c in args.counts.split(",")):
        run(load, count, args.frames)


if __name__ == "__main__":
    main()
