// A viewing link as a QR code in SVG, without Windows: the presenter's page shows it beside
// the link's text. The code comes from the QR Code generator library.
#ifndef LUMORA_SERVER_QRSVG_H
#define LUMORA_SERVER_QRSVG_H

#include <stddef.h>

// The largest code drawn: version 10 at level M holds 213 bytes, beyond any viewing link, and
// a larger code is hard to read off a screen.
#define LINK_QR_MAX_VERSION 10
// Room for any code up to that version: each of its rows holds at most one dark run per two
// modules, each run at most 16 characters of the path, and the rest is under 256 characters.
#define LINK_QR_MODULES_MAX (4 * LINK_QR_MAX_VERSION + 17)
#define LINK_QR_SVG_SIZE (LINK_QR_MODULES_MAX * ((LINK_QR_MODULES_MAX + 1) / 2) * 16 + 256)

// A standalone SVG of text's QR code: level M, a quiet zone of 4 modules, black on white,
// a viewBox in modules. It holds one rectangle and one path, and no text of the input.
// Returns its length, with a NUL after it; 0 when the text needs a larger code than
// LINK_QR_MAX_VERSION or the SVG does not fit in size bytes.
size_t LinkQrSvg(const char *text, char *out, size_t size);

#endif
