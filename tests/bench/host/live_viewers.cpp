// Simulated broadcast viewers for tools/bench broadcast: many in one process, each following
// the broadcast as the page does (web/viewer.js) over a keep-alive connection of its own,
// all on one epoll loop with non-blocking sockets. At the stop time the process prints what
// its viewers received, for the bench to add up with the other processes' figures.
//
//   live_viewers --targets IP:PORT[,IP:PORT...] --viewers N --first-source IP --per-source K
//                --ramp-ms MS --window FROM_MS TO_MS --stop UNIX_MS
//
// Viewer i asks target i modulo their count, from source address FIRST-SOURCE + i / K (a
// loopback address of its own for each K viewers: the ports of one address run out, and an
// origin limits what one address may hold); the viewers start evenly over the ramp. Times are
// milliseconds since 1970; latency runs from a frame's Lumora-Captured to the end of its
// body here, for frames captured within the window.
//
// Printed, one item a line:
//   process viewers=N requests=N frames=N index=N retries_503=N refused_404=N gone_410=N
//     other_status=N out_of_step=N failed_connect=N failed_closed=N failed_cut=N failed_timeout=N
//     failed_unreadable=N failed_index=N resent=N connects=N cpu_s=X wall_s=X
//   frame NUMBER CAPTURED          every frame any viewer here received
//   viewer I FIRST-LAST ...        the runs of frame numbers viewer I received
//   latency MS COUNT               frames received that long after their capture
#include <arpa/inet.h>
#include <errno.h>
#include <inttypes.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "liveanswer.h"

// The page's waits before it starts again after a failure, in seconds.
static const int kRetrySeconds[] = {1, 2, 4, 8, 10};
#define RETRY_STEPS static_cast<int>(sizeof kRetrySeconds / sizeof kRetrySeconds[0])
// An answer that does not come in this long is a failure: longer than a cache's read
// time-out (15 s in the shipped tiers) and the origin's hold (4 s).
#define ANSWER_TIMEOUT_MS 20000
#define HEAD_LIMIT 16384
#define INDEX_LIMIT 4096
#define READ_CHUNK 65536
#define EVENTS_PER_WAIT 512
#define LOOP_WAIT_MAX_MS 100
#define LATENCY_BUCKETS 60000
#define RECORD_OVERHEAD 8

enum Step {
    STEP_WAITING,    // for its timer: the ramp, a retry, a Retry-After
    STEP_CONNECTING, // the connect completes
    STEP_SENDING,    // the request goes out
    STEP_READING,    // the answer comes in
};

enum Want { WANT_INDEX, WANT_FRAME };

struct Viewer {
    int fd;
    bool reused;        // the connection carried an answer before this request
    Step step;
    Want want;
    uint32_t timer;     // the timer entry that counts; older ones are ignored
    uint64_t deadline;  // monotonic ms by which the answer must be whole
    int target;
    in_addr_t source;
    // What the page knows of the broadcast it follows.
    std::string stream;
    uint64_t number;    // the frame asked for next
    uint64_t key;
    bool keyKnown;
    int failures;
    uint32_t taken;     // frames taken since the last start from the index
    // The answer being read.
    size_t sent;
    std::string head;
    bool headDone;
    size_t bytesSeen;   // of this answer, head included
    LiveHead parsed;
    uint64_t bodyRead;
    uint8_t recordLength[4];
    std::string indexBody;
    std::vector<std::pair<uint64_t, uint64_t>> received;
};

// Why a request failed, so that the page waited and started again from the index.
enum FailKind {
    FAIL_CONNECT,    // no connection: refused, reset, no port
    FAIL_CLOSED,     // a new connection closed before any byte of an answer
    FAIL_CUT,        // closed within an answer
    FAIL_TIMEOUT,    // no whole answer within ANSWER_TIMEOUT_MS
    FAIL_UNREADABLE, // bytes that are no answer to the request
    FAIL_INDEX,      // an index that is not a 200 or does not parse
    FAIL_KINDS
};

struct Counts {
    uint64_t requests, frames, index, retries503, refused404, gone410, otherStatus, outOfStep, resent, connects;
    uint64_t failures[FAIL_KINDS];
};

struct Timer {
    uint64_t when;
    uint32_t viewer;
    uint32_t id;
    bool operator>(const Timer &other) const { return when > other.when; }
};

// The process's one record; a single thread.
static struct {
    std::vector<sockaddr_in> targets;
    std::vector<std::string> hosts;   // the Host field for each target
    std::vector<Viewer> viewers;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers;
    uint32_t nextTimer;
    int epoll;
    uint64_t windowFrom, windowTo, stopAt;
    std::map<uint64_t, uint64_t> captured; // frame number -> Lumora-Captured
    std::vector<uint64_t> latency;          // counts per millisecond
    Counts counts;
    char buffer[READ_CHUNK];
} g;

static uint64_t ClockMs(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

static uint64_t Now() { return ClockMs(CLOCK_MONOTONIC); }
static uint64_t UnixNow() { return ClockMs(CLOCK_REALTIME); }

static void Usage()
{
    fprintf(stderr, "usage: live_viewers --targets IP:PORT[,IP:PORT...] --viewers N --first-source IP "
                    "--per-source K --ramp-ms MS --window FROM_MS TO_MS --stop UNIX_MS\n");
    exit(2);
}

static void SetTimer(uint32_t index, uint64_t when)
{
    Viewer &v = g.viewers[index];
    v.step = STEP_WAITING;
    v.timer = ++g.nextTimer;
    g.timers.push({when, index, v.timer});
}

static void CloseConnection(Viewer &v)
{
    if (v.fd >= 0)
        close(v.fd);
    v.fd = -1;
    v.reused = false;
}

static void Watch(int fd, uint32_t index, uint32_t events, int op)
{
    epoll_event e = {};
    e.events = events;
    e.data.u32 = index;
    epoll_ctl(g.epoll, op, fd, &e);
}

static void StartRequest(uint32_t index);

// As the page after a failed fetch: its waits grow with each failure in a row.
static void RetryLater(uint32_t index)
{
    Viewer &v = g.viewers[index];
    CloseConnection(v);
    int seconds = kRetrySeconds[v.failures < RETRY_STEPS ? v.failures : RETRY_STEPS - 1];
    v.failures++;
    v.want = WANT_INDEX;
    SetTimer(index, Now() + static_cast<uint64_t>(seconds) * 1000);
}

static void Fail(uint32_t index, FailKind kind)
{
    g.counts.failures[kind]++;
    RetryLater(index);
}

// A frame that cannot be shown ends the page's following: it starts again from the index,
// at once when it took frames, after the failures' wait when it took none.
static void EndFollowing(uint32_t index)
{
    Viewer &v = g.viewers[index];
    if (v.taken == 0) {
        RetryLater(index);
        return;
    }
    v.failures = 0;
    v.want = WANT_INDEX;
    StartRequest(index);
}

static bool Connect(uint32_t index)
{
    Viewer &v = g.viewers[index];
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    // The port is chosen at connect, for the whole four-tuple: the same source port serves
    // connections to different targets.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in source = {};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = v.source;
    if (bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
        close(fd);
        return false;
    }
    const sockaddr_in &target = g.targets[static_cast<size_t>(v.target)];
    if (connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0 && errno != EINPROGRESS) {
        close(fd);
        return false;
    }
    g.counts.connects++;
    v.fd = fd;
    v.reused = false;
    Watch(fd, index, EPOLLOUT | EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    return true;
}

static std::string RequestText(const Viewer &v)
{
    std::string path = v.want == WANT_INDEX ? "/live/index" : "/live/frames/" + std::to_string(v.number);
    return "GET " + path + " HTTP/1.1\r\nHost: " + g.hosts[static_cast<size_t>(v.target)] +
           "\r\nAccept: */*\r\n\r\n";
}

static void SendRequest(uint32_t index)
{
    Viewer &v = g.viewers[index];
    std::string text = RequestText(v);
    while (v.sent < text.size()) {
        ssize_t n = send(v.fd, text.data() + v.sent, text.size() - v.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            Watch(v.fd, index, EPOLLOUT | EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
            v.step = STEP_SENDING;
            return;
        }
        if (n <= 0) {
            Fail(index, FAIL_CLOSED);
            return;
        }
        v.sent += static_cast<size_t>(n);
    }
    Watch(v.fd, index, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    v.step = STEP_READING;
}

static void StartRequest(uint32_t index)
{
    Viewer &v = g.viewers[index];
    v.sent = 0;
    v.head.clear();
    v.headDone = false;
    v.bytesSeen = 0;
    v.bodyRead = 0;
    v.indexBody.clear();
    v.deadline = Now() + ANSWER_TIMEOUT_MS;
    g.counts.requests++;
    if (v.fd < 0) {
        if (!Connect(index)) {
            Fail(index, FAIL_CONNECT);
            return;
        }
        v.step = STEP_CONNECTING;
        return;
    }
    SendRequest(index);
}

static void NoteReceived(Viewer &v, uint64_t number, uint64_t captured)
{
    if (!v.received.empty() && v.received.back().second + 1 == number)
        v.received.back().second = number;
    else
        v.received.push_back({number, number});
    g.captured.emplace(number, captured);
    uint64_t arrived = UnixNow();
    if (captured >= g.windowFrom && captured <= g.windowTo) {
        uint64_t late = arrived > captured ? arrived - captured : 0;
        g.latency[late < LATENCY_BUCKETS ? late : LATENCY_BUCKETS - 1]++;
    }
}

static void TakeIndex(uint32_t index)
{
    Viewer &v = g.viewers[index];
    LiveIndex found;
    if (v.parsed.status != 200 || !ParseLiveIndex(v.indexBody.data(), v.indexBody.size(), &found)) {
        Fail(index, FAIL_INDEX);
        return;
    }
    g.counts.index++;
    v.stream = found.stream;
    v.number = found.key;
    v.keyKnown = false;
    v.taken = 0;
    v.want = WANT_FRAME;
    StartRequest(index);
}

// The page's rule: a frame is shown only when it is the one asked for, of the index's stream,
// and a key frame or one that follows from the key frame of the frames before it.
static void TakeFrame(uint32_t index)
{
    Viewer &v = g.viewers[index];
    const LiveHead &h = v.parsed;
    if (h.status == 503) {
        g.counts.retries503++;
        SetTimer(index, Now() + static_cast<uint64_t>(h.retryAfter > 0 ? h.retryAfter : 1) * 1000);
        return;
    }
    if (h.status != 200) {
        if (h.status == 404)
            g.counts.refused404++;
        else if (h.status == 410)
            g.counts.gone410++;
        else
            g.counts.otherStatus++;
        EndFollowing(index);
        return;
    }
    uint32_t length = static_cast<uint32_t>(v.recordLength[0]) | static_cast<uint32_t>(v.recordLength[1]) << 8 |
                      static_cast<uint32_t>(v.recordLength[2]) << 16 | static_cast<uint32_t>(v.recordLength[3]) << 24;
    bool follows = h.stream == v.stream && h.frame == v.number &&
                   (h.keyFrame == v.number || (v.keyKnown && h.keyFrame == v.key));
    bool whole = h.length >= RECORD_OVERHEAD && length != 0 && uint64_t(length) + RECORD_OVERHEAD == h.length;
    if (!follows || !whole) {
        g.counts.outOfStep++;
        EndFollowing(index);
        return;
    }
    g.counts.frames++;
    NoteReceived(v, h.frame, h.captured);
    v.key = h.keyFrame;
    v.keyKnown = true;
    v.number++;
    v.taken++;
    StartRequest(index);
}

static void AnswerDone(uint32_t index)
{
    Viewer &v = g.viewers[index];
    if (v.parsed.closes) {
        CloseConnection(v);
    } else {
        v.reused = true;
        Watch(v.fd, index, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    }
    v.step = STEP_WAITING;
    if (v.want == WANT_INDEX)
        TakeIndex(index);
    else
        TakeFrame(index);
}

// Body bytes: the index is kept whole, of a frame only the record's length.
static void TakeBody(Viewer &v, const char *bytes, size_t size)
{
    for (size_t i = 0; i < size && v.bodyRead + i < 4; i++)
        v.recordLength[v.bodyRead + i] = static_cast<uint8_t>(bytes[i]);
    if (v.want == WANT_INDEX && v.indexBody.size() + size <= INDEX_LIMIT)
        v.indexBody.append(bytes, size);
    v.bodyRead += size;
}

// False when the bytes cannot be an answer to the request.
static bool Feed(uint32_t index, const char *bytes, size_t size)
{
    Viewer &v = g.viewers[index];
    v.bytesSeen += size;
    if (!v.headDone) {
        size_t before = v.head.size();
        v.head.append(bytes, size);
        size_t end = v.head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (end == std::string::npos)
            return v.head.size() <= HEAD_LIMIT;
        if (!ParseLiveHead(v.head.data(), end, &v.parsed))
            return false;
        v.headDone = true;
        size_t bodyStart = end + 4;
        size_t inBody = v.head.size() - bodyStart;
        std::string rest = v.head.substr(bodyStart);
        if (inBody > v.parsed.length)
            return false;
        TakeBody(v, rest.data(), rest.size());
    } else {
        if (v.bodyRead + size > v.parsed.length)
            return false;
        TakeBody(v, bytes, size);
    }
    if (v.bodyRead == v.parsed.length)
        AnswerDone(index);
    return true;
}

// A browser sends a request again, once, on a new connection when a kept-alive one closes
// before any byte of the answer: the server may close an idle connection at any time.
static void ConnectionLost(uint32_t index)
{
    Viewer &v = g.viewers[index];
    bool resend = v.reused && v.step != STEP_WAITING && v.bytesSeen == 0;
    CloseConnection(v);
    if (v.step == STEP_WAITING)
        return;
    if (resend) {
        g.counts.resent++;
        g.counts.requests--;
        StartRequest(index);
        return;
    }
    Fail(index, v.bytesSeen > 0 ? FAIL_CUT : FAIL_CLOSED);
}

// Until the socket is empty, or the answer is whole and the viewer has moved on (perhaps to
// a new connection).
static void Readable(uint32_t index)
{
    int fd = g.viewers[index].fd;
    for (;;) {
        Viewer &v = g.viewers[index];
        if (v.fd != fd || (v.step != STEP_READING && v.step != STEP_WAITING))
            return;
        ssize_t n = recv(v.fd, g.buffer, sizeof g.buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            ConnectionLost(index);
            return;
        }
        if (v.step != STEP_READING || !Feed(index, g.buffer, static_cast<size_t>(n))) {
            Fail(index, FAIL_UNREADABLE);
            return;
        }
    }
}

static void Writable(uint32_t index)
{
    Viewer &v = g.viewers[index];
    if (v.step == STEP_CONNECTING) {
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(v.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            Fail(index, FAIL_CONNECT);
            return;
        }
        SendRequest(index);
    } else if (v.step == STEP_SENDING) {
        SendRequest(index);
    }
}

static void OnEvent(const epoll_event &e)
{
    uint32_t index = e.data.u32;
    Viewer &v = g.viewers[index];
    if (v.fd < 0)
        return;
    if (e.events & EPOLLOUT)
        Writable(index);
    if (g.viewers[index].fd >= 0 && (e.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
        if (g.viewers[index].step == STEP_CONNECTING)
            Fail(index, FAIL_CONNECT);
        else
            Readable(index);
    }
}

static void RunTimers(uint64_t now)
{
    while (!g.timers.empty() && g.timers.top().when <= now) {
        Timer t = g.timers.top();
        g.timers.pop();
        Viewer &v = g.viewers[t.viewer];
        if (v.timer == t.id && v.step == STEP_WAITING)
            StartRequest(t.viewer);
    }
}

// Answers that do not come in time are failures; looked at once a second.
static void CheckDeadlines(uint64_t now)
{
    for (uint32_t i = 0; i < g.viewers.size(); i++) {
        Viewer &v = g.viewers[i];
        if (v.step != STEP_WAITING && now > v.deadline)
            Fail(i, FAIL_TIMEOUT);
    }
}

static void Loop()
{
    std::vector<epoll_event> events(EVENTS_PER_WAIT);
    uint64_t nextCheck = Now() + 1000;
    while (UnixNow() < g.stopAt) {
        uint64_t now = Now();
        int wait = LOOP_WAIT_MAX_MS;
        if (!g.timers.empty()) {
            uint64_t until = g.timers.top().when > now ? g.timers.top().when - now : 0;
            if (until < static_cast<uint64_t>(wait))
                wait = static_cast<int>(until);
        }
        int n = epoll_wait(g.epoll, events.data(), EVENTS_PER_WAIT, wait);
        for (int i = 0; i < n; i++)
            OnEvent(events[static_cast<size_t>(i)]);
        now = Now();
        RunTimers(now);
        if (now >= nextCheck) {
            CheckDeadlines(now);
            nextCheck = now + 1000;
        }
    }
}

static bool ParseAddress(const char *text, sockaddr_in *address)
{
    std::string s(text);
    size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    *address = sockaddr_in();
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(atoi(s.c_str() + colon + 1)));
    return inet_pton(AF_INET, s.substr(0, colon).c_str(), &address->sin_addr) == 1;
}

static void ParseTargets(const char *list)
{
    std::string all(list);
    for (size_t at = 0; at <= all.size();) {
        size_t comma = all.find(',', at);
        std::string one = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        sockaddr_in address;
        if (!ParseAddress(one.c_str(), &address))
            Usage();
        g.targets.push_back(address);
        g.hosts.push_back(one);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}

static void RaiseFileLimit(size_t viewers)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t wanted = static_cast<rlim_t>(viewers) + 256;
    if (limit.rlim_max < wanted)
        limit.rlim_max = wanted;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

static void PrintRuns(uint32_t index, const Viewer &v)
{
    printf("viewer %u", index);
    for (const auto &run : v.received)
        printf(" %" PRIu64 "-%" PRIu64, run.first, run.second);
    printf("\n");
}

static void Report(uint64_t startedAt)
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const Counts &c = g.counts;
    printf("process viewers=%zu requests=%" PRIu64 " frames=%" PRIu64 " index=%" PRIu64 " retries_503=%" PRIu64
           " refused_404=%" PRIu64 " gone_410=%" PRIu64 " other_status=%" PRIu64 " out_of_step=%" PRIu64
           " failed_connect=%" PRIu64 " failed_closed=%" PRIu64 " failed_cut=%" PRIu64 " failed_timeout=%" PRIu64
           " failed_unreadable=%" PRIu64 " failed_index=%" PRIu64 " resent=%" PRIu64 " connects=%" PRIu64
           " cpu_s=%.2f wall_s=%.2f\n",
           g.viewers.size(), c.requests, c.frames, c.index, c.retries503, c.refused404, c.gone410, c.otherStatus,
           c.outOfStep, c.failures[FAIL_CONNECT], c.failures[FAIL_CLOSED], c.failures[FAIL_CUT],
           c.failures[FAIL_TIMEOUT], c.failures[FAIL_UNREADABLE], c.failures[FAIL_INDEX], c.resent, c.connects, cpu,
           static_cast<double>(Now() - startedAt) / 1000.0);
    for (const auto &frame : g.captured)
        printf("frame %" PRIu64 " %" PRIu64 "\n", frame.first, frame.second);
    for (uint32_t i = 0; i < g.viewers.size(); i++)
        PrintRuns(i, g.viewers[i]);
    for (size_t ms = 0; ms < g.latency.size(); ms++) {
        if (g.latency[ms])
            printf("latency %zu %" PRIu64 "\n", ms, g.latency[ms]);
    }
}

static void ParseArguments(int argc, char **argv, size_t *count, in_addr_t *firstSource, size_t *perSource,
                           uint64_t *rampMs)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--targets" && more)
            ParseTargets(argv[++i]);
        else if (a == "--viewers" && more)
            *count = strtoul(argv[++i], NULL, 10);
        else if (a == "--first-source" && more) {
            in_addr address;
            if (inet_pton(AF_INET, argv[++i], &address) != 1)
                Usage();
            *firstSource = ntohl(address.s_addr);
        } else if (a == "--per-source" && more)
            *perSource = strtoul(argv[++i], NULL, 10);
        else if (a == "--ramp-ms" && more)
            *rampMs = strtoull(argv[++i], NULL, 10);
        else if (a == "--window" && i + 2 < argc) {
            g.windowFrom = strtoull(argv[++i], NULL, 10);
            g.windowTo = strtoull(argv[++i], NULL, 10);
        } else if (a == "--stop" && more)
            g.stopAt = strtoull(argv[++i], NULL, 10);
        else
            Usage();
    }
    if (g.targets.empty() || *count == 0 || *firstSource == 0 || *perSource == 0 || g.stopAt == 0)
        Usage();
}

int main(int argc, char **argv)
{
    size_t count = 0, perSource = 0;
    in_addr_t firstSource = 0;
    uint64_t rampMs = 0;
    ParseArguments(argc, argv, &count, &firstSource, &perSource, &rampMs);
    RaiseFileLimit(count);
    g.epoll = epoll_create1(EPOLL_CLOEXEC);
    g.latency.assign(LATENCY_BUCKETS, 0);
    g.viewers.resize(count);
    uint64_t startedAt = Now();
    for (size_t i = 0; i < count; i++) {
        Viewer &v = g.viewers[i];
        v.fd = -1;
        v.target = static_cast<int>(i % g.targets.size());
        v.source = htonl(firstSource + static_cast<in_addr_t>(i / perSource));
        v.want = WANT_INDEX;
        SetTimer(static_cast<uint32_t>(i), startedAt + rampMs * i / count);
    }
    Loop();
    for (Viewer &v : g.viewers)
        CloseConnection(v);
    Report(startedAt);
    return 0;
}
