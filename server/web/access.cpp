// Who may have anything: the method, the Host against DNS rebinding, the Origin. Plain byte
// work, no Windows calls.
#include "access.h"

#include <string.h>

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

WebAccess CheckAccess(const HttpRequest &request, const OwnNames &names)
{
    if (strcmp(request.method, "GET") != 0)
        return ACCESS_METHOD_NOT_ALLOWED;
    if (!request.host.present)
        return ACCESS_BAD_REQUEST;
    if (!HostAllowed(request.host.text, names) || !OriginAllowed(request.origin, request.host.text))
        return ACCESS_FORBIDDEN;
    return ACCESS_GRANTED;
}
