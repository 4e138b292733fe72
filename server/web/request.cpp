// Reading request heads: plain byte work, no Windows calls.
#include "request.h"

#include <string.h>

// Finds where a request head ends and cuts a whole head into the caller's HttpRequest, keeping no
// state of its own. ParseHttpRequest clears the request, walks the CRLF lines, checks their bytes,
// and gives the first line to ParseRequestLine and the others to ParseHeaderLine, which stores the
// headers that KeptField knows. A refusal can leave the request partly filled, so its fields count
// only after true. HasToken and KeepsAlive then read the terminated texts.
size_t HttpHeadLength(const char *bytes, size_t size)
{
    // Starting at 3 keeps the look back at three earlier bytes inside the buffer; fewer than four
    // bytes give 0.
    for (size_t i = 3; i < size; i++) {
        if (bytes[i] == '\n' && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' && bytes[i - 3] == '\r')
            return i + 1;
    }
    return 0;
}

// ASCII letters only, whatever the locale; bytes above 0x7F come back unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both lengths are given, so a header name can be compared in place, without a terminator.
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

bool SameText(const char *text, size_t length, const char *other)
{
    return SameText(text, length, other, strlen(other));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The characters of a header name (RFC 9110's token).
static bool IsTokenChar(char c)
{
    // strchr also finds the terminator of its string, so a zero byte has to be ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || (c != 0 && strchr("!#$%&'*+-.^_`|~", c));
}

// Visible characters, spaces and tabs; no other control byte may stand in a line.
static bool LineBytesAllowed(const char *line, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below 0x20;
        // the cast lets them through.
        unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// "METHOD /path?query HTTP/1.x"; the query, if any, is kept apart from the path.
static bool ParseRequestLine(const char *line, size_t length, HttpRequest *request)
{
    const char *space = static_cast<const char *>(memchr(line, ' ', length));
    // At most seven letters, which leaves room for the terminator in method[8].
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
    // A second space proves that the target has at least one byte in the line, so it is tested
    // before *target is read.
    if (!space2 || *target != '/')
        return false;
    const char *query = static_cast<const char *>(memchr(target, '?', static_cast<size_t>(space2 - target)));
    // For "/a?b=1" the path is the 2 bytes "/a" and the query the 3 bytes "b=1"; the "?" goes to
    // neither.
    size_t pathLength = static_cast<size_t>((query ? query : space2) - target);
    if (pathLength >= sizeof request->path)
        return false;
    memcpy(request->path, target, pathLength);
    request->path[pathLength] = 0;
    if (query) {
        // No length test here: the query array has HTTP_HEAD_LIMIT bytes, so a head must not be
        // longer than that. ReadHead gathers no more.
        size_t queryLength = static_cast<size_t>(space2 - query - 1);
        memcpy(request->query, query + 1, queryLength);
        request->query[queryLength] = 0;
    }
    const char *version = space2 + 1;
    size_t versionLength = static_cast<size_t>(end - version);
    // The version is everything after the second space, so a further space in the line makes it
    // longer than 8 bytes and is refused.
    if (versionLength != 8 || memcmp(version, "HTTP/1.", 7) != 0 || !IsDigit(version[7]))
        return false;
    request->minorVersion = version[7] - '0';
    return true;
}

// The two arrays run in parallel: a name and its field must stand at the same index. NULL means a
// header that is not kept.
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
    // A blank before the colon, as in "Host : x", stops the name early and is refused, as is a
    // line that starts with a blank.
    if (nameLength == 0 || nameLength == length || line[nameLength] != ':')
        return false;
    HttpField *field = KeptField(request, line, nameLength);
    // Other headers need only a name and a colon; they may repeat, and their values may have any
    // length.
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
    // Set for an empty value too, so a second header of that name is still refused.
    field->present = true;
    return true;
}

bool ParseHttpRequest(const char *head, size_t length, HttpRequest *request)
{
    // Gives absent headers and a missing query their empty, terminated texts, and lets
    // ParseHeaderLine detect repeats by present.
    memset(request, 0, sizeof *request);
    // The first empty line must be the end of the input: bytes behind it make the lengths differ.
    if (length < 4 || HttpHeadLength(head, length) != length)
        return false;
    const char *end = head + length - 2;  // the empty line's CRLF
    const char *line = head;
    bool first = true;
    while (line < end) {
        const char *cr = static_cast<const char *>(memchr(line, '\r', static_cast<size_t>(end - line)));
        // cr[1] can be read even for the last line, since two more bytes follow end. A line feed
        // without its CR stays in the line and fails LineBytesAllowed.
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

// A wrong length leaves *value untouched, but a bad character leaves the digits before it: "12x"
// returns false with 12 stored.
bool ParseDecimal(const char *text, size_t length, size_t maxDigits, uint64_t *value)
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

// For "keep-alive, Upgrade" and "upgrade", the first item differs, the next starts behind the
// comma, its space is skipped, and it matches. Only whole items count.
bool HasToken(const char *list, const char *token)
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

bool KeepsAlive(const HttpRequest &request)
{
    // HTTP/1.0 closes after the answer, even when the peer asks for keep-alive.
    return request.minorVersion >= 1 && !(request.connection.present && HasToken(request.connection.text, "close"));
}
