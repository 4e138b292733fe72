// The broadcast's answers as a simulated viewer parses them.
#include "liveanswer.h"

#include <string.h>
#include <strings.h>

// The 88-byte connection header in base64.
#define HEADER_BASE64_CHARS 120

static bool ParseNumber(const std::string &text, uint64_t *value)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
}

static std::string Trimmed(const char *from, const char *to)
{
    while (from < to && (*from == ' ' || *from == '\t'))
        from++;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r'))
        to--;
    return std::string(from, to);
}

static bool HasToken(const std::string &value, const char *token)
{
    size_t n = strlen(token);
    for (size_t i = 0; i + n <= value.size(); i++) {
        if (strncasecmp(value.c_str() + i, token, n) == 0)
            return true;
    }
    return false;
}

// One "Name: value" line; unknown fields are skipped, a known one that does not parse fails.
static bool ParseField(const char *line, const char *end, LiveHead *head)
{
    const char *colon = static_cast<const char *>(memchr(line, ':', static_cast<size_t>(end - line)));
    if (!colon)
        return false;
    std::string name(line, colon), value = Trimmed(colon + 1, end);
    const char *n = name.c_str();
    if (strcasecmp(n, "Content-Length") == 0)
        return (head->hasLength = ParseNumber(value, &head->length));
    if (strcasecmp(n, "Connection") == 0) {
        if (HasToken(value, "close"))
            head->closes = true;
        else if (HasToken(value, "keep-alive"))
            head->closes = false;
        return true;
    }
    if (strcasecmp(n, "Transfer-Encoding") == 0)
        return false;
    if (strcasecmp(n, "Lumora-Stream") == 0) {
        head->stream = value;
        return true;
    }
    if (strcasecmp(n, "Lumora-Frame") == 0)
        return ParseNumber(value, &head->frame);
    if (strcasecmp(n, "Lumora-Key-Frame") == 0)
        return ParseNumber(value, &head->keyFrame);
    if (strcasecmp(n, "Lumora-Captured") == 0)
        return ParseNumber(value, &head->captured);
    if (strcasecmp(n, "Retry-After") == 0) {
        uint64_t seconds = 0;
        if (ParseNumber(value, &seconds) && seconds < 3600)
            head->retryAfter = static_cast<int>(seconds);
        return true;
    }
    return true;
}

bool ParseLiveHead(const char *text, size_t size, LiveHead *head)
{
    *head = LiveHead();
    const char *end = text + size;
    const char *lineEnd = static_cast<const char *>(memchr(text, '\n', size));
    if (!lineEnd)
        lineEnd = end;
    if (size < 12 || strncmp(text, "HTTP/1.", 7) != 0 || text[8] != ' ')
        return false;
    // HTTP/1.0 closes unless it says otherwise; 1.1 keeps the connection unless it says so.
    head->closes = text[7] == '0';
    head->status = 0;
    for (int i = 9; i < 12; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        head->status = head->status * 10 + (text[i] - '0');
    }
    for (const char *line = lineEnd + (lineEnd < end ? 1 : 0); line < end;) {
        const char *next = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!next)
            next = end;
        if (next > line && !(next - line == 1 && *line == '\r') && !ParseField(line, next, head))
            return false;
        line = next + 1;
    }
    return head->hasLength;
}

// The text of "name": at its first place in the JSON, up to the next quote or delimiter.
static bool JsonValue(const std::string &json, const char *name, bool quoted, std::string *value)
{
    std::string key = std::string("\"") + name + "\":";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return false;
    at += key.size();
    while (at < json.size() && json[at] == ' ')
        at++;
    if (quoted) {
        if (at >= json.size() || json[at] != '"')
            return false;
        size_t close = json.find('"', at + 1);
        if (close == std::string::npos)
            return false;
        *value = json.substr(at + 1, close - at - 1);
        return true;
    }
    size_t stop = json.find_first_of(",} ", at);
    if (stop == std::string::npos)
        return false;
    *value = json.substr(at, stop - at);
    return true;
}

bool ParseLiveIndex(const char *text, size_t size, LiveIndex *index)
{
    std::string json(text, size), newest, key, header;
    return JsonValue(json, "stream", true, &index->stream) && !index->stream.empty() &&
           JsonValue(json, "newest", false, &newest) && ParseNumber(newest, &index->newest) &&
           JsonValue(json, "key", false, &key) && ParseNumber(key, &index->key) &&
           JsonValue(json, "header", true, &header) && header.size() == HEADER_BASE64_CHARS &&
           index->key <= index->newest;
}
