// The browser port's third phase: the one route table. What each path is, which of the
// program's files it serves, and whether it belongs to the broadcast. No Windows calls.
#ifndef LUMORA_SERVER_ROUTES_H
#define LUMORA_SERVER_ROUTES_H

#include <stdint.h>

#include "request.h"

enum WebRouteKind {
    ROUTE_FILE,        // one of the page's files from the program's resources
    ROUTE_STREAM,      // the WebSocket handshake of a direct viewer
    ROUTE_LIVE_INDEX,  // the broadcast's newest frame, key frame and header
    ROUTE_LIVE_FRAME,  // one frame of the broadcast by its number
    ROUTE_BAD_REQUEST, // 400: a WebSocket request that is not one
    ROUTE_NOT_FOUND,   // 404
};

// A request's route. The page and its files come in two sets: at the top for a browser on
// this server, under /live/ for one behind a cache, which reads the broadcast's objects. A
// broadcast route is cacheable, keeps its connection for the cache's next request, and counts
// as watching.
struct RoutedRequest {
    WebRouteKind kind;
    bool live;
    int resourceId;          // ROUTE_FILE: the file served
    const char *contentType; // ROUTE_FILE: its type
    uint64_t frame;          // ROUTE_LIVE_FRAME: its number
};

// For a request that passed access. ROUTE_STREAM only for a complete WebSocket version 13
// upgrade of /stream whose key is 16 bytes in base64; ROUTE_LIVE_FRAME only for
// /live/frames/N with N a decimal number of at most 19 digits, without leading zeros.
RoutedRequest RouteRequest(const HttpRequest &request);

#endif
