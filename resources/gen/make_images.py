#!/usr/bin/env python3
# Draws the icons and bitmaps of Lumora and Quenby, and the installer's wizard picture, and
# writes them as .ico and .bmp, byte by byte.
# Regenerate with `python3 resources/gen/make_images.py`; the output is the same on every run.
import struct
from pathlib import Path

RESOURCES = Path(__file__).resolve().parent.parent

# A 5 by 7 pixel font with just the characters the pictures need; the space is narrower
# so that "Lumora 3" comes out an even number of pixels wide and centres exactly.
FONT = {
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "3": [".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."],
    " ": ["....", "....", "....", "....", "....", "....", "...."],
}
FONT_HEIGHT = 7
PRODUCT = "Lumora 3"

BLACK = (0x00, 0x00, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
SILVER = (0xC0, 0xC0, 0xC0)
GREY = (0x80, 0x80, 0x80)
RED = (0xFF, 0x00, 0x00)
BLUE = (0x00, 0x00, 0xFF)
NAVY = (0x00, 0x00, 0x80)
YELLOW = (0xFF, 0xFF, 0x00)

# The standard 16 colours in their usual order, so 4-bit icons look right on any display.
VGA16 = [BLACK, (0x80, 0, 0), (0, 0x80, 0), (0x80, 0x80, 0), NAVY, (0x80, 0, 0x80),
         (0, 0x80, 0x80), SILVER, GREY, RED, (0, 0xFF, 0), YELLOW, BLUE,
         (0xFF, 0, 0xFF), (0, 0xFF, 0xFF), WHITE]
GREYS16 = [(v, v, v) for v in range(0, 256, 0x11)]


class Canvas:
    """Rows top-down; each pixel an (r, g, b) tuple or None for transparent."""

    def __init__(self, width, height, fill=None):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def paint(self, mask, colour):
        """colour is a tuple or a function of (x, y) giving one, for shading."""
        for x, y in mask:
            if 0 <= x < self.width and 0 <= y < self.height:
                self.rows[y][x] = colour(x, y) if callable(colour) else colour

    def blit(self, other, left, top):
        for y, row in enumerate(other.rows):
            for x, p in enumerate(row):
                if p:
                    self.rows[top + y][left + x] = p

    def shape(self, mask, fill, edge):
        """Fills mask and draws its outermost pixels in edge."""
        self.paint(mask, fill)
        self.paint(border(mask), edge)


# Shapes are laid out on a 32 by 32 grid and sampled at the pixel centres of the real size,
# so each icon size is drawn from the same geometry.
def sampled(size, inside):
    k = 32 / size
    return {(x, y) for y in range(size) for x in range(size)
            if inside((x + 0.5) * k, (y + 0.5) * k)}


def round_rect(size, x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return sampled(size, inside)


def circle(size, cx, cy, r):
    return sampled(size, lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r)


def border(mask):
    return {(x, y) for x, y in mask
            if any(p not in mask for p in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)))}


def grow(mask):
    return mask | {(x + dx, y + dy) for x, y in mask for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))}


def text_width(string, scale):
    return (sum(len(FONT[c][0]) for c in string) + len(string) - 1) * scale


def text(string, left, top, scale):
    """Pixels of string drawn with the font, each font pixel a scale by scale square."""
    mask, x = set(), left
    for c in string:
        glyph = FONT[c]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == "#":
                    mask |= {(x + gx * scale + i, top + gy * scale + j)
                             for i in range(scale) for j in range(scale)}
        x += (len(glyph[0]) + 1) * scale
    return mask


def ramp(top, bottom, y0, y1):
    """Vertical shading from colour top at row y0 to bottom at row y1."""
    def colour(_, y):
        t = min(max((y - y0) / max(y1 - y0, 1), 0.0), 1.0)
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    return colour


def viewer_icon(size, rich):
    """Grey camera with a blue lens and a large red 3 at its lower right."""
    c = Canvas(size, size)
    body_fill = ramp((0xE8, 0xE8, 0xE8), (0x90, 0x90, 0x90), size // 4, size * 7 // 8) if rich else SILVER
    edge = (0x40, 0x40, 0x40) if rich else BLACK
    c.shape(round_rect(size, 5, 4, 14, 10, 1.5), body_fill, edge)
    c.shape(round_rect(size, 1, 8, 31, 27, 3), body_fill, edge)
    c.shape(circle(size, 12, 17.5, 7.5), (0x60, 0x60, 0x60) if rich else GREY, edge)
    glass = ramp((0x40, 0x90, 0xFF), (0x00, 0x10, 0x90), size * 3 // 8, size * 3 // 4) if rich else BLUE
    c.shape(circle(size, 12, 17.5, 5), glass, NAVY)
    c.paint(circle(size, 10, 15, 1.2), WHITE)
    scale = size // 16
    digit = text("3", size - 2 - 5 * scale, size - 2 - FONT_HEIGHT * scale, scale)
    c.paint(grow(digit), WHITE)
    c.paint(digit, (0xE0, 0x10, 0x10) if rich else RED)
    return c


def server_icon(size, rich):
    """Monitor with a yellow 3 on its blue screen."""
    c = Canvas(size, size)
    case_fill = ramp((0xF0, 0xF0, 0xF0), (0xA0, 0xA0, 0xA0), 0, size * 3 // 4) if rich else SILVER
    edge = (0x40, 0x40, 0x40) if rich else BLACK
    c.shape(round_rect(size, 12, 23, 20, 28, 0), case_fill, edge)
    c.shape(round_rect(size, 6, 26.5, 26, 31, 1.5), case_fill, edge)
    c.shape(round_rect(size, 1, 2, 31, 25, 2.5), case_fill, edge)
    screen = round_rect(size, 4, 5, 28, 21.5, 0)
    c.paint(screen, ramp((0x00, 0x10, 0x70), (0x20, 0x60, 0xE0), size // 8, size * 2 // 3) if rich else NAVY)
    scale = size // 16
    xs = [x for x, _ in screen]
    ys = [y for _, y in screen]
    left = (min(xs) + max(xs) + 1 - text_width("3", scale)) // 2
    top = (min(ys) + max(ys) + 1 - FONT_HEIGHT * scale) // 2
    c.paint(text("3", left, top, scale), YELLOW)
    return c


def banner():
    """Tray menu heading: the server's icon and the product's name on a blue gradient."""
    c = Canvas(200, 40)
    c.paint({(x, y) for x in range(200) for y in range(40)},
            lambda x, _: (0x10 + x * 0x20 // 199, 0x20 + x * 0x50 // 199, 0x60 + x * 0x60 // 199))
    c.blit(server_icon(32, True), 4, 4)
    scale = 3
    top = (40 - FONT_HEIGHT * scale) // 2
    c.paint(text(PRODUCT, 49, top + 1, scale), (0x00, 0x10, 0x40))
    c.paint(text(PRODUCT, 48, top, scale), WHITE)
    return c


def wizard():
    """Installer's welcome and finish pages: the name over the server's monitor streaming
    frames down to the viewer's camera, on the banner's blue, 164 by 314 as NSIS wants."""
    c = Canvas(164, 314)
    c.paint({(x, y) for x in range(164) for y in range(314)},
            lambda _, y: (0x10 + y * 0x20 // 313, 0x20 + y * 0x50 // 313, 0x60 + y * 0x60 // 313))
    scale = 3
    left = (164 - text_width(PRODUCT, scale)) // 2
    c.paint(text(PRODUCT, left + 1, 33, scale), (0x00, 0x10, 0x40))
    c.paint(text(PRODUCT, left, 32, scale), WHITE)
    c.blit(server_icon(64, True), 50, 78)
    # Three frames on their way, each a small picture with the monitor's screen colours.
    for i, top in enumerate((158, 176, 194)):
        width = 24 - 4 * i
        x0 = (164 - width) // 2
        frame = {(x, y) for x in range(x0, x0 + width) for y in range(top, top + 12)}
        c.shape(frame, (0x20, 0x60, 0xE0), WHITE)
    c.blit(viewer_icon(64, True), 50, 216)
    return c


def splash():
    """Viewer's splash: the underlined product name in white, filling rows 67 to 102."""
    c = Canvas(320, 240, BLACK)
    scale = 4
    width = text_width(PRODUCT, scale)
    left = (320 - width) // 2
    c.paint(text(PRODUCT, left, 67, scale), WHITE)
    c.paint({(x, y) for x in range(left, left + width) for y in range(99, 103)}, WHITE)
    return c


def pack_rows(rows, bpp):
    """Bottom-up DIB rows of palette indices (or BGR byte strings at 24 bits), each padded to 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        if bpp == 24:
            line = bytearray(row)
        else:
            per_byte = 8 // bpp
            line = bytearray()
            for i in range(0, len(row), per_byte):
                chunk = row[i:i + per_byte]
                byte = 0
                for v in chunk:
                    byte = (byte << bpp) | v
                line.append(byte << bpp * (per_byte - len(chunk)))
        line += bytes(-len(line) % 4)
        out += line
    return bytes(out)


def info_header(width, height, bpp, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, image_size, 0, 0, colours, 0)


def palette_bytes(palette):
    return b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)


def icon_palette(canvas, bpp):
    """4-bit images are drawn in the standard colours only; 8-bit ones get those plus their own shades."""
    if bpp == 4:
        return VGA16
    shades = sorted({p for row in canvas.rows for p in row if p} - set(VGA16))
    return VGA16 + shades + [BLACK] * (256 - len(VGA16) - len(shades))


def icon_image(canvas, bpp):
    """One icon image: header with doubled height, palette, colour pixels, then the AND mask."""
    palette = icon_palette(canvas, bpp)
    xor = pack_rows([[palette.index(p) if p else 0 for p in row] for row in canvas.rows], bpp)
    mask = pack_rows([[0 if p else 1 for p in row] for row in canvas.rows], 1)
    return (info_header(canvas.width, canvas.height * 2, bpp, len(xor) + len(mask), 0)
            + palette_bytes(palette) + xor + mask)


def ico_file(images):
    """images: (canvas, bpp) pairs in directory order."""
    blobs = [icon_image(canvas, bpp) for canvas, bpp in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (canvas, bpp), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", canvas.width, canvas.height, 16 if bpp == 4 else 0, 0,
                           1, bpp, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def bmp_file(canvas, bpp, palette=()):
    if bpp == 24:
        pixels = pack_rows([[v for r, g, b in row for v in (b, g, r)] for row in canvas.rows], 24)
    else:
        index = {colour: i for i, colour in enumerate(palette)}
        pixels = pack_rows([[index[p] for p in row] for row in canvas.rows], bpp)
    header = info_header(canvas.width, canvas.height, bpp, len(pixels), len(palette)) + palette_bytes(palette)
    return struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + pixels


def icon_set(draw):
    """The four images of an icon group; the 256-colour ones are drawn with shading (rich)."""
    return [(draw(16, False), 4), (draw(16, True), 8), (draw(32, False), 4), (draw(32, True), 8)]


def main():
    outputs = {
        "server/lumora.ico": ico_file(icon_set(server_icon)),
        "server/banner.bmp": bmp_file(banner(), 24),
        "viewer/quenby.ico": ico_file(icon_set(viewer_icon)),
        "viewer/splash.bmp": bmp_file(splash(), 4, GREYS16),
        "installer/wizard.bmp": bmp_file(wizard(), 24),
    }
    for name, data in outputs.items():
        path = RESOURCES / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)


if __name__ == "__main__":
    main()
