// The QR code of a viewing link as SVG: the library encodes, this draws each row's dark runs.
#include "qrsvg.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "qrcodegen.h"

// Light modules around the code that readers need to find it.
#define QUIET_MODULES 4

// The caller's buffer as far as it is written; full once a piece did not fit.
struct SvgText {
    char *out;
    size_t size;
    size_t used;
    bool full;
};

__attribute__((format(printf, 2, 3))) static void Put(SvgText &svg, const char *format, ...)
{
    if (svg.full)
        return;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(svg.out + svg.used, svg.size - svg.used, format, args);
    va_end(args);
    if (length < 0 || static_cast<size_t>(length) >= svg.size - svg.used) {
        svg.full = true;
        return;
    }
    svg.used += static_cast<size_t>(length);
}

// Each run of dark modules in row y as one rectangle of the path.
static void PutRow(SvgText &svg, const uint8_t *qr, int modules, int y)
{
    int x = 0;
    while (x < modules) {
        if (!qrcodegen_getModule(qr, x, y)) {
            x++;
            continue;
        }
        int start = x;
        while (x < modules && qrcodegen_getModule(qr, x, y))
            x++;
        Put(svg, "M%d %dh%dv1h-%dz", start + QUIET_MODULES, y + QUIET_MODULES, x - start, x - start);
    }
}

size_t LinkQrSvg(const char *text, char *out, size_t size)
{
    uint8_t qr[qrcodegen_BUFFER_LEN_FOR_VERSION(LINK_QR_MAX_VERSION)];
    uint8_t scratch[sizeof qr];
    if (!text || !qrcodegen_encodeText(text, scratch, qr, qrcodegen_Ecc_MEDIUM, qrcodegen_VERSION_MIN,
                                       LINK_QR_MAX_VERSION, qrcodegen_Mask_AUTO, false))
        return 0;
    int modules = qrcodegen_getSize(qr);
    int side = modules + 2 * QUIET_MODULES;
    SvgText svg = {out, size, 0, false};
    Put(svg,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">"
        "<rect width=\"%d\" height=\"%d\" fill=\"#fff\"/><path fill=\"#000\" d=\"",
        side, side, side, side);
    for (int y = 0; y < modules; y++)
        PutRow(svg, qr, modules, y);
    Put(svg, "\"/></svg>\n");
    return svg.full ? 0 : svg.used;
}
