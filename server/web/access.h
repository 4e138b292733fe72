// The browser port's second phase: whether a request may have anything at all. Every rule
// that each request must pass joins the one check here; the routes come after it. No
// Windows calls.
#ifndef LUMORA_SERVER_ACCESS_H
#define LUMORA_SERVER_ACCESS_H

#include "request.h"

// The names by which the machine knows itself (its host name, its full DNS name, its
// NetBIOS name), any of which may be empty.
#define OWN_NAME_COUNT 3
#define OWN_NAME_LIMIT 256
struct OwnNames {
    char name[OWN_NAME_COUNT][OWN_NAME_LIMIT];
};

// The Host header against DNS rebinding: an IPv4 or bracketed IPv6 literal, "localhost" or
// one of the machine's own names, each with an optional port; letters in any case.
bool HostAllowed(const char *host, const OwnNames &names);

// An Origin, when present, must be the page that this server itself served: "http://"
// followed by the Host exactly (letters in any case). "null" and every other origin fail.
bool OriginAllowed(const HttpField &origin, const char *host);

enum WebAccess {
    ACCESS_GRANTED,
    ACCESS_BAD_REQUEST,        // 400: no Host
    ACCESS_FORBIDDEN,          // 403: a foreign Host or Origin
    ACCESS_METHOD_NOT_ALLOWED, // 405: anything but GET
};

// The rules in their order: the method, a Host at all, then the Host and the Origin.
WebAccess CheckAccess(const HttpRequest &request, const OwnNames &names);

#endif
