// The browser port's third phase: the one route table. What each path is, which of the
// program's files it serves, and whether it belongs to the broadcast; and the reading of a
// request's path against it. No Windows calls.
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

// The page and its files come in two sets: at the top for a browser on this server, under
// /live/ for one behind a cache, which reads the broadcast's objects. A broadcast route is
// cacheable, keeps its connection for the cache's next request, and counts as watching.
struct WebRoute {
    const char *path;        // the whole path, or with prefix its start
    bool prefix;             // the rest of the path is a frame number
    WebRouteKind kind;
    int resourceId;          // ROUTE_FILE: the file served
    const char *contentType; // ROUTE_FILE: its type
    bool live;
};

// A request's route: its table entry (null for ROUTE_BAD_REQUEST and ROUTE_NOT_FOUND) and,
// for a frame, its number.
struct RoutedRequest {
    WebRouteKind kind;
    const WebRoute *route;
    uint64_t frame;
};

// For a request that passed access. ROUTE_STREAM only for a complete WebSocket version 13
// upgrade of /stream whose key is 16 bytes in base64; ROUTE_LIVE_FRAME only for
// /live/frames/N with N a decimal number of at most 19 digits, without leading zeros.
RoutedRequest RouteRequest(const HttpRequest &request);

#endif
