// What a request on the browser port gets: the page and its files from the program's
// resources, the broadcast's index and frames, the WebSocket handshake, or a plain status;
// and sending it on a socket that does not block, piece by piece as the peer takes it.
#ifndef LUMORA_SERVER_WEBANSWERS_H
#define LUMORA_SERVER_WEBANSWERS_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include "frame.h"
#include "liverules.h"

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
};

// Each fills the answer anew; an answer still filled must be released first.
void AnswerStatus(WebAnswer *answer, const char *status, bool keepAlive);
// The page and its files: at the top never cached, under /live/ cacheable for a while.
void AnswerAsset(WebAnswer *answer, int resourceId, const char *contentType, bool live, bool keepAlive);
// The broadcast's frame: 200, 404 or 410; LIVE_NOT_YET fills nothing, and the request waits.
LiveLookup AnswerLiveFrame(WebAnswer *answer, uint64_t number, bool keepAlive);
// The frame that did not come within the hold: 503, to be asked for again.
void AnswerLiveNotYet(WebAnswer *answer, bool keepAlive);
// The index; false, filling nothing, while nothing has been published.
bool AnswerLiveIndex(WebAnswer *answer, bool keepAlive);
void AnswerHandshake(WebAnswer *answer, const char *key);
void ReleaseAnswer(WebAnswer *answer);

enum SendProgress { SEND_DONE, SEND_MORE, SEND_FAILED };
// As much as the socket takes now.
SendProgress SendAnswer(SOCKET socket, WebAnswer *answer);

#endif
