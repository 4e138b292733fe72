// Reading request heads and deciding what they get: plain byte work, no Windows calls.
#include "http.h"

#include <stdio.h>
#include <string.h>

#include "websocket.h"

size_t HttpHeadLength(const char *bytes, size_t size)
{
    for (size_t i = 3; i < size; i++) {
        if (bytes[i] == '\n' && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' && bytes[i - 3] == '\r')
            return i + 1;
    }
    return 0;
}

static char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool SameText(const char *a, size_t aLength, const char *b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

static bool SameText(const char *a, size_t aLength, const char *b)
{
    return SameText(a, aLength, b, strlen(b));
}

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The characters of a header name (RFC 9110's token).
static bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || (c != 0 && strchr("!#$%&'*+-.^_`|~", c));
}

// Visible characters, spaces and tabs; no other control byte may stand in a line.
static bool LineBytesAllowed(const char *line, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// "METHOD /path HTTP/1.x"; the query, if any, is not part of the path kept.
static bool ParseRequestLine(const char *line, size_t length, HttpRequest *request)
{
    const char *space = static_cast<const char *>(memchr(line, ' ', length));
    if (!space || space == line || static_cast<size_t>(space - line) >= sizeof request->method)
        return false;
    size_t methodLength = static_cast<size_t>(space - line);
    for (size_t i = 0; i < methodLength; i++) {
        if (line[i] < 'A' || line[i] > 'Z')
            return false;
    }
    memcpy(request->method, line, methodLength);
    request->method[methodLength] = 0;
    const char *target = space + 1;
    const char *end = line + length;
    const char *space2 = static_cast<const char *>(memchr(target, ' ', static_cast<size_t>(end - target)));
    if (!space2 || *target != '/')
        return false;
    const char *query = static_cast<const char *>(memchr(target, '?', static_cast<size_t>(space2 - target)));
    size_t pathLength = static_cast<size_t>((query ? query : space2) - target);
    if (pathLength >= sizeof request->path)
        return false;
    memcpy(request->path, target, pathLength);
    request->path[pathLength] = 0;
    const char *version = space2 + 1;
    size_t versionLength = static_cast<size_t>(end - version);
    if (versionLength != 8 || memcmp(version, "HTTP/1.", 7) != 0 || !IsDigit(version[7]))
        return false;
    request->minorVersion = version[7] - '0';
    return true;
}

static HttpField *KeptField(HttpRequest *request, const char *name, size_t length)
{
    static const char *const names[] = {"host", "origin", "upgrade", "connection", "sec-websocket-key",
                                        "sec-websocket-version"};
    HttpField *fields[] = {&request->host, &request->origin, &request->upgrade, &request->connection,
                           &request->key, &request->version};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        if (SameText(name, length, names[i]))
            return fields[i];
    }
    return NULL;
}

// "Name: value"; the value without the spaces around it. A header kept twice is refused, so
// that no part of the server can read another value than the one checked.
static bool ParseHeaderLine(const char *line, size_t length, HttpRequest *request)
{
    size_t nameLength = 0;
    while (nameLength < length && IsTokenChar(line[nameLength]))
        nameLength++;
    if (nameLength == 0 || nameLength == length || line[nameLength] != ':')
        return false;
    HttpField *field = KeptField(request, line, nameLength);
    if (!field)
        return true;
    if (field->present)
        return false;
    const char *value = line + nameLength + 1;
    const char *end = line + length;
    while (value < end && (*value == ' ' || *value == '\t'))
        value++;
    while (end > value && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    size_t valueLength = static_cast<size_t>(end - value);
    if (valueLength >= sizeof field->text)
        return false;
    memcpy(field->text, value, valueLength);
    field->text[valueLength] = 0;
    field->present = true;
    return true;
}

bool ParseHttpRequest(const char *head, size_t length, HttpRequest *request)
{
    memset(request, 0, sizeof *request);
    if (length < 4 || HttpHeadLength(head, length) != length)
        return false;
    const char *end = head + length - 2;  // the empty line's CRLF
    const char *line = head;
    bool first = true;
    while (line < end) {
        const char *cr = static_cast<const char *>(memchr(line, '\r', static_cast<size_t>(end - line)));
        if (!cr || cr[1] != '\n')
            return false;
        size_t lineLength = static_cast<size_t>(cr - line);
        if (!LineBytesAllowed(line, lineLength))
            return false;
        if (first ? !ParseRequestLine(line, lineLength, request) : !ParseHeaderLine(line, lineLength, request))
            return false;
        first = false;
        line = cr + 2;
    }
    return !first;
}

static bool IsIpv4Literal(const char *text, size_t length)
{
    int parts = 0;
    size_t i = 0;
    while (i <= length) {
        size_t digits = 0;
        unsigned value = 0;
        while (i < length && IsDigit(text[i]) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            digits++;
            i++;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        parts++;
        if (i == length)
            return parts == 4;
        if (text[i] != '.' || parts == 4)
            return false;
        i++;
    }
    return false;
}

// Between the brackets: hexadecimal digits and colons, with an IPv4 tail allowed.
static bool IsIpv6Literal(const char *text, size_t length)
{
    bool colon = false;
    for (size_t i = 0; i < length; i++) {
        char c = Lower(text[i]);
        if (c == ':')
            colon = true;
        else if (!IsDigit(c) && !(c >= 'a' && c <= 'f') && c != '.')
            return false;
    }
    return colon && length >= 2 && length <= 45;
}

// One to maxDigits decimal digits and nothing else; at most 19 fit in 64 bits.
static bool ParseDecimal(const char *text, size_t length, size_t maxDigits, uint64_t *value)
{
    if (length == 0 || length > maxDigits)
        return false;
    *value = 0;
    for (size_t i = 0; i < length; i++) {
        if (!IsDigit(text[i]))
            return false;
        *value = *value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return true;
}

static bool IsPort(const char *text, size_t length)
{
    uint64_t value = 0;
    return ParseDecimal(text, length, 5, &value) && value <= 65535;
}

bool HostAllowed(const char *host, const OwnNames &names)
{
    size_t length = strlen(host);
    if (length == 0)
        return false;
    if (host[0] == '[') {
        const char *close = static_cast<const char *>(memchr(host, ']', length));
        if (!close || !IsIpv6Literal(host + 1, static_cast<size_t>(close - host - 1)))
            return false;
        size_t after = length - static_cast<size_t>(close - host) - 1;
        return after == 0 || (close[1] == ':' && IsPort(close + 2, after - 1));
    }
    const char *colon = static_cast<const char *>(memchr(host, ':', length));
    size_t nameLength = colon ? static_cast<size_t>(colon - host) : length;
    if (colon && !IsPort(colon + 1, length - nameLength - 1))
        return false;
    if (nameLength == 0)
        return false;
    if (IsIpv4Literal(host, nameLength) || SameText(host, nameLength, "localhost"))
        return true;
    for (int i = 0; i < OWN_NAME_COUNT; i++) {
        if (names.name[i][0] && SameText(host, nameLength, names.name[i]))
            return true;
    }
    return false;
}

bool OriginAllowed(const HttpField &origin, const char *host)
{
    if (!origin.present)
        return true;
    static const char scheme[] = "http://";
    size_t schemeLength = sizeof scheme - 1;
    size_t length = strlen(origin.text);
    return length > schemeLength && SameText(origin.text, schemeLength, scheme) &&
           SameText(origin.text + schemeLength, length - schemeLength, host);
}

// Whether a comma-separated list of tokens holds this one, in any case.
static bool HasToken(const char *list, const char *token)
{
    const char *item = list;
    for (;;) {
        while (*item == ' ' || *item == '\t')
            item++;
        const char *end = item;
        while (*end && *end != ',')
            end++;
        const char *last = end;
        while (last > item && (last[-1] == ' ' || last[-1] == '\t'))
            last--;
        if (SameText(item, static_cast<size_t>(last - item), token))
            return true;
        if (!*end)
            return false;
        item = end + 1;
    }
}

static WebRoute RouteUpgrade(const HttpRequest &request)
{
    bool upgrade = request.upgrade.present && HasToken(request.upgrade.text, "websocket") &&
                   request.connection.present && HasToken(request.connection.text, "upgrade");
    bool version = request.version.present && strcmp(request.version.text, "13") == 0;
    return upgrade && version && WebSocketKeyValid(request.key.text) ? ROUTE_STREAM : ROUTE_BAD_REQUEST;
}

#define LIVE_FRAMES_PREFIX "/live/frames/"
#define LIVE_FRAME_DIGITS 19

// Decimal, no sign, no leading zero, at most 19 digits: always below 2^63.
static bool ParseFrameNumber(const char *text, uint64_t *number)
{
    size_t length = strlen(text);
    return !(text[0] == '0' && length > 1) && ParseDecimal(text, length, LIVE_FRAME_DIGITS, number);
}

bool KeepsAlive(const HttpRequest &request)
{
    return request.minorVersion >= 1 && !(request.connection.present && HasToken(request.connection.text, "close"));
}

bool IsLiveRoute(WebRoute route)
{
    return route >= ROUTE_LIVE_PAGE && route <= ROUTE_LIVE_FRAME;
}

WebRoute RouteRequest(const HttpRequest &request, const OwnNames &names, uint64_t *frame)
{
    if (strcmp(request.method, "GET") != 0)
        return ROUTE_METHOD_NOT_ALLOWED;
    if (!request.host.present)
        return ROUTE_BAD_REQUEST;
    if (!HostAllowed(request.host.text, names) || !OriginAllowed(request.origin, request.host.text))
        return ROUTE_FORBIDDEN;
    static const struct {
        const char *path;
        WebRoute route;
    } assets[] = {
        {"/", ROUTE_PAGE}, {"/index.html", ROUTE_PAGE}, {"/viewer.js", ROUTE_SCRIPT},
        {"/lsc1.js", ROUTE_LOADER}, {"/lsc1.wasm", ROUTE_WASM},
        {"/live/", ROUTE_LIVE_PAGE}, {"/live/index.html", ROUTE_LIVE_PAGE}, {"/live/viewer.js", ROUTE_LIVE_SCRIPT},
        {"/live/lsc1.js", ROUTE_LIVE_LOADER}, {"/live/lsc1.wasm", ROUTE_LIVE_WASM}, {"/live/index", ROUTE_LIVE_INDEX},
    };
    for (const auto &asset : assets) {
        if (strcmp(request.path, asset.path) == 0)
            return asset.route;
    }
    if (strcmp(request.path, "/stream") == 0)
        return RouteUpgrade(request);
    size_t prefix = sizeof LIVE_FRAMES_PREFIX - 1;
    if (strncmp(request.path, LIVE_FRAMES_PREFIX, prefix) == 0 && ParseFrameNumber(request.path + prefix, frame))
        return ROUTE_LIVE_FRAME;
    return ROUTE_NOT_FOUND;
}

size_t FormatResponseHead(const ResponseHead &head, char *out, size_t size)
{
    int length = snprintf(out, size,
                          "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %llu\r\nCache-Control: %s\r\n"
                          "X-Content-Type-Options: nosniff\r\n%sConnection: %s\r\n\r\n",
                          head.status, head.contentType, static_cast<unsigned long long>(head.contentLength),
                          head.cacheControl, head.fields ? head.fields : "", head.keepAlive ? "keep-alive" : "close");
    return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
}
