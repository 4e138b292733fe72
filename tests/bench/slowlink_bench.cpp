// A viewer on a slow link beside a healthy one, at a Lumora.exe of its own: the slow one
// reads at a fixed rate with a 4 KiB receive buffer while a window under the pointer shows
// a picture that changes with every paint and carries the tick of its paint. Prints how old
// the slow viewer's newest picture ever was, how late its records came, and how many of
// either viewer's records the codec refused.
//   slowlink_bench CHOOSER_ITEM BYTES_PER_SECOND SECONDS STATIC_SIDE CHANGING_SIDE
#include "slowlink.h"
#include "systest.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

#define SLOW_RECEIVE_BUFFER 4096
#define CHOOSER_WAIT_MS 15000
#define CONNECT_WAIT_MS 15000

static void Report(const char *item, DWORD rate, DWORD seconds, const StreamSeen &slow, const StreamSeen &healthy,
                   DWORD end)
{
    long latest = 0;
    for (const ReceivedFrame &f : slow.frames)
        latest = std::max(latest, f.ageMs);
    DWORD bytes = 0;
    for (const ReceivedFrame &f : slow.frames)
        bytes += f.length;
    printf("slowlink_bench item=\"%s\" rate=%lu seconds=%lu records=%u mean_record_bytes=%lu "
           "worst_newest_age_s=%.1f worst_arrival_age_s=%.1f undecodable=%d ended=%s healthy_records=%u "
           "healthy_undecodable=%d\n",
           item, static_cast<unsigned long>(rate), static_cast<unsigned long>(seconds),
           static_cast<unsigned>(slow.frames.size()),
           static_cast<unsigned long>(slow.frames.empty() ? 0 : bytes / slow.frames.size()),
           WorstNewestPictureAge(slow.frames, end) / 1000.0, latest / 1000.0, slow.undecodable,
           slow.ended ? "yes" : "no", static_cast<unsigned>(healthy.frames.size()), healthy.undecodable);
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: slowlink_bench CHOOSER_ITEM BYTES_PER_SECOND SECONDS STATIC_SIDE CHANGING_SIDE\n");
        return 2;
    }
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    DWORD rate = strtoul(argv[2], NULL, 10), seconds = strtoul(argv[3], NULL, 10);
    Program server = StartProgram("Lumora.exe");
    int result = 1;
    ChangingPicture picture;
    picture.staticSide = atoi(argv[4]);
    picture.changingSide = atoi(argv[5]);
    SOCKET healthy = INVALID_SOCKET, slow = INVALID_SOCKET;
    if (server.process && AnswerCompressorChooser(server.pid, argv[1], CHOOSER_WAIT_MS) &&
        ShowChangingPicture(&picture)) {
        healthy = ConnectLocal(8844, CONNECT_WAIT_MS);
        slow = ConnectWithReceiveBuffer(8844, SLOW_RECEIVE_BUFFER);
    }
    if (healthy != INVALID_SOCKET && slow != INVALID_SOCKET) {
        DWORD until = GetTickCount() + seconds * 1000;
        StreamSeen fast, crawl;
        std::thread slowThread([&] { WatchStream(slow, rate, until, &crawl); });
        WatchStream(healthy, 0, until, &fast);
        slowThread.join();
        Report(argv[1], rate, seconds, crawl, fast, until);
        result = 0;
    } else {
        fprintf(stderr, "slowlink_bench: the server did not stream\n");
    }
    if (healthy != INVALID_SOCKET)
        closesocket(healthy);
    if (slow != INVALID_SOCKET)
        closesocket(slow);
    StopProgram(server);
    WSACleanup();
    return result;
}
