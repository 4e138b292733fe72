// The route table and the reading of a path against it: plain byte work, no Windows calls.
#include "routes.h"

#include <string.h>

#include "resource.h"
#include "websocket.h"

#define PAGE_TYPE "text/html; charset=utf-8"
#define SCRIPT_TYPE "text/javascript; charset=utf-8"
#define WASM_TYPE "application/wasm"
#define LIVE_FRAME_DIGITS 19

static const WebRoute kRoutes[] = {
    {"/", false, ROUTE_FILE, IDR_WEB_PAGE, PAGE_TYPE, false},
    {"/index.html", false, ROUTE_FILE, IDR_WEB_PAGE, PAGE_TYPE, false},
    {"/viewer.js", false, ROUTE_FILE, IDR_WEB_SCRIPT, SCRIPT_TYPE, false},
    {"/lsc1.js", false, ROUTE_FILE, IDR_WEB_LOADER, SCRIPT_TYPE, false},
    {"/lsc1.wasm", false, ROUTE_FILE, IDR_WEB_WASM, WASM_TYPE, false},
    {"/stream", false, ROUTE_STREAM, 0, NULL, false},
    {"/live/", false, ROUTE_FILE, IDR_WEB_PAGE, PAGE_TYPE, true},
    {"/live/index.html", false, ROUTE_FILE, IDR_WEB_PAGE, PAGE_TYPE, true},
    {"/live/viewer.js", false, ROUTE_FILE, IDR_WEB_SCRIPT, SCRIPT_TYPE, true},
    {"/live/lsc1.js", false, ROUTE_FILE, IDR_WEB_LOADER, SCRIPT_TYPE, true},
    {"/live/lsc1.wasm", false, ROUTE_FILE, IDR_WEB_WASM, WASM_TYPE, true},
    {"/live/index", false, ROUTE_LIVE_INDEX, 0, NULL, true},
    {"/live/frames/", true, ROUTE_LIVE_FRAME, 0, NULL, true},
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

static bool Matches(const WebRoute &route, const char *path, uint64_t *frame)
{
    if (!route.prefix)
        return strcmp(path, route.path) == 0;
    size_t length = strlen(route.path);
    return strncmp(path, route.path, length) == 0 && ParseFrameNumber(path + length, frame);
}

RoutedRequest RouteRequest(const HttpRequest &request)
{
    RoutedRequest routed = {ROUTE_NOT_FOUND, NULL, 0};
    for (const WebRoute &route : kRoutes) {
        if (!Matches(route, request.path, &routed.frame))
            continue;
        if (route.kind == ROUTE_STREAM && !IsUpgrade(request))
            return {ROUTE_BAD_REQUEST, NULL, 0};
        routed.kind = route.kind;
        routed.route = &route;
        return routed;
    }
    return routed;
}
