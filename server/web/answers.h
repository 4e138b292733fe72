// The browser port's last phase: what a request gets. The page and its files from the
// program's resources, the broadcast's index and frames, the WebSocket handshake, or a plain
// status; and what a held request gets once its frame has come, or has not in time.
#ifndef LUMORA_SERVER_ANSWERS_H
#define LUMORA_SERVER_ANSWERS_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include "access.h"
#include "answertext.h"
#include "frame.h"
#include "routes.h"

#define WEB_ANSWER_HEAD_SIZE 1024

// An answer on its way. The pieces point into the answer itself, into a resource, or into
// the frame it holds, so it stays where it is until it has gone out or is released.
struct WebAnswer {
    char head[WEB_ANSWER_HEAD_SIZE];
    char body[LIVE_INDEX_SIZE];  // a status's text or the index
    DWORD recordLength;          // a frame record's items around the frame's bytes
    DWORD recordCount;
    Frame *frame;                // held until the answer is released
    WSABUF pieces[4];
    int pieceCount;
    int piece;                   // the piece going out, and how much of it has
    DWORD pieceSent;
    bool keepAlive;
    bool heldIndex;              // a held request waits for the index, else for heldFrame
    uint64_t heldFrame;
};

enum AnswerOutcome {
    ANSWER_READY,   // the answer is filled: it goes out
    ANSWER_HELD,    // the index or the frame asked for is about to come: nothing is filled yet
    ANSWER_UPGRADE, // the handshake goes out, then the viewer's sender takes the connection
};

// A request that its access and its route have decided; the answer must have been released.
// Only the broadcast's requests keep their connection: a cache in front sends many of them.
AnswerOutcome AnswerRequest(const HttpRequest &request, WebAccess access, const RoutedRequest &routed,
                            WebAnswer *answer);

// A held request, looked at again: true when its answer is filled now.
bool AnswerHeld(WebAnswer *answer);
// A held request whose frame did not come within the hold: 503, to be asked for again.
void AnswerNotYet(WebAnswer *answer);

// A plain status, for a request that never got as far as the phases (408, 431, 400).
void AnswerStatus(WebAnswer *answer, const char *status, bool keepAlive);

void ReleaseAnswer(WebAnswer *answer);

#endif
