// The route table and the reading of a path against it: plain byte work, no Windows calls.
#include "routes.h"

#include <string.h>

#include "resource.h"
#include "websocket.h"

#define PAGE_TYPE "text/html; charset=utf-8"
#define SCRIPT_TYPE "text/javascript; charset=utf-8"
#define WASM_TYPE "application/wasm"
#define LIVE_FRAME_DIGITS 19

#define LIVE_PREFIX "/live/"
#define LIVE_FRAMES "frames/"

struct WebFile {
    const char *name;        // the path within its set
    int resourceId;
    const char *contentType;
};

static const WebFile kFiles[] = {
    {"", IDR_WEB_PAGE, PAGE_TYPE},
    {"index.html", IDR_WEB_PAGE, PAGE_TYPE},
    {"viewer.js", IDR_WEB_SCRIPT, SCRIPT_TYPE},
    {"lsc1.js", IDR_WEB_LOADER, SCRIPT_TYPE},
    {"lsc1.wasm", IDR_WEB_WASM, WASM_TYPE},
};

static bool IsUpgrade(const HttpRequest &request)
{
    bool upgrade = request.upgrade.present && HasToken(request.upgrade.text, "websocket") &&
                   request.connection.present && HasToken(request.connection.text, "upgrade");
    bool version = request.version.present && strcmp(request.version.text, "13") == 0;
    return upgrade && version && WebSocketKeyValid(request.key.text);
}

// Decimal, no sign, no leading zero, at most 19 digits: always below 2^63.
static bool ParseFrameNumber(const char *text, uint64_t *number)
{
    size_t length = strlen(text);
    return !(text[0] == '0' && length > 1) && ParseDecimal(text, length, LIVE_FRAME_DIGITS, number);
}

// Within one set: one of the page's files, and under /live/ the index and the frames too.
static RoutedRequest RouteInSet(const char *name, bool live)
{
    for (const WebFile &file : kFiles) {
        if (strcmp(name, file.name) == 0)
            return {ROUTE_FILE, live, file.resourceId, file.contentType, 0};
    }
    RoutedRequest routed = {ROUTE_NOT_FOUND, live, 0, NULL, 0};
    size_t frames = sizeof LIVE_FRAMES - 1;
    if (live && strcmp(name, "index") == 0)
        routed.kind = ROUTE_LIVE_INDEX;
    else if (live && strncmp(name, LIVE_FRAMES, frames) == 0 && ParseFrameNumber(name + frames, &routed.frame))
        routed.kind = ROUTE_LIVE_FRAME;
    return routed;
}

RoutedRequest RouteRequest(const HttpRequest &request)
{
    const char *path = request.path;
    if (strcmp(path, "/stream") == 0)
        return {IsUpgrade(request) ? ROUTE_STREAM : ROUTE_BAD_REQUEST, false, 0, NULL, 0};
    size_t live = sizeof LIVE_PREFIX - 1;
    if (strncmp(path, LIVE_PREFIX, live) == 0)
        return RouteInSet(path + live, true);
    return RouteInSet(path + 1, false);
}
