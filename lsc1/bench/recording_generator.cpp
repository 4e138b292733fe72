// A generator of recordings: scenes of random kinds, each a desktop behind windows that a view
// pans over, changed a little or a lot from frame to frame (see recording_generator.h).
#include "recording_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const Lsc1SceneKindInfo LSC1_SCENE_KINDS[SCENE_KIND_COUNT] = {
    {"desktop", true},   {"text", true},   {"photo", true},  {"grainy-photo", false},
    {"gradient", false}, {"noise", false}, {"video", false},
};

namespace {

// Strengths of noise, in levels either way; 255 is noise alone.
constexpr int NOISE_STRENGTHS[] = {2, 6, 16, 48, 128, 255};

// splitmix64: small, and the same sequence on every platform and compiler.
struct Random {
    uint64_t state;
};

uint64_t Next(Random *r)
{
    uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t Below(Random *r, uint32_t n)
{
    return n ? uint32_t(Next(r) % n) : 0;
}

int Between(Random *r, int lo, int hi)
{
    return lo + int(Below(r, uint32_t(hi - lo + 1)));
}

bool Chance(Random *r, uint32_t percent)
{
    return Below(r, 100) < percent;
}

struct Colour {
    int b, g, r;
};

Colour ColourBetween(Random *r, int lo, int hi)
{
    return {Between(r, lo, hi), Between(r, lo, hi), Between(r, lo, hi)};
}

uint8_t Clamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A picture being drawn: rows top-down, three bytes (B, G, R) a pixel.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

uint8_t *PixelOf(Canvas *c, int x, int y)
{
    return &c->pixels[(size_t(y) * size_t(c->width) + size_t(x)) * 3];
}

void FillRect(Canvas *c, int x0, int y0, int x1, int y1, Colour colour)
{
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c->width), y1 = std::min(y1, c->height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            uint8_t *p = PixelOf(c, x, y);
            p[0] = uint8_t(colour.b), p[1] = uint8_t(colour.g), p[2] = uint8_t(colour.r);
        }
}

Canvas MakeCanvas(int width, int height, Colour colour)
{
    Canvas c;
    c.width = width, c.height = height;
    c.pixels.resize(size_t(width) * size_t(height) * 3);
    FillRect(&c, 0, 0, width, height, colour);
    return c;
}

// Copies the w x h pixels at (sx, sy) of `from` to (dx, dy) of `to`, clipped to both.
void Blit(const Canvas &from, int sx, int sy, int w, int h, Canvas *to, int dx, int dy)
{
    int left = std::max({0, -sx, -dx}), top = std::max({0, -sy, -dy});
    int right = std::min({w, from.width - sx, to->width - dx}),
        bottom = std::min({h, from.height - sy, to->height - dy});
    for (int y = top; y < bottom; y++)
        if (right > left)
            std::memmove(PixelOf(to, dx + left, dy + y),
                         &from.pixels[(size_t(sy + y) * size_t(from.width) + size_t(sx + left)) * 3],
                         size_t(right - left) * 3);
}

// A photograph stand-in: soft blobs of colour over a tilted wash, with sensor grain of up to
// `grain` levels either way.
void DrawPhotograph(Canvas *c, Random *r, int x0, int y0, int x1, int y1, int grain)
{
    struct Blob {
        double x, y, reach2;
        int tint[3];
    };
    Blob blobs[12];
    int count = Between(r, 4, 12);
    for (int i = 0; i < count; i++) {
        double reach = Between(r, 16, 160);
        blobs[i] = {double(Between(r, x0, x1)),
                    double(Between(r, y0, y1)),
                    reach * reach,
                    {Between(r, -110, 110), Between(r, -110, 110), Between(r, -110, 110)}};
    }
    int base[3] = {Between(r, 40, 215), Between(r, 40, 215), Between(r, 40, 215)};
    double slope[3][2];
    for (auto &s : slope)
        s[0] = Between(r, -40, 40) / 400.0, s[1] = Between(r, -40, 40) / 400.0;
    for (int y = std::max(y0, 0); y < std::min(y1, c->height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, c->width); x++) {
            double v[3] = {base[0] + slope[0][0] * (x - x0) + slope[0][1] * (y - y0),
                           base[1] + slope[1][0] * (x - x0) + slope[1][1] * (y - y0),
                           base[2] + slope[2][0] * (x - x0) + slope[2][1] * (y - y0)};
            for (int i = 0; i < count; i++) {
                double dx = x - blobs[i].x, dy = y - blobs[i].y,
                       weight = blobs[i].reach2 / (blobs[i].reach2 + dx * dx + dy * dy);
                for (int k = 0; k < 3; k++)
                    v[k] += blobs[i].tint[k] * weight;
            }
            uint8_t *p = PixelOf(c, x, y);
            for (int k = 0; k < 3; k++)
                p[k] = Clamp(int(v[k]) + (grain ? Between(r, -grain, grain) : 0));
        }
}

// A linear or radial gradient between two colours; a dithered one wobbles by a level.
void DrawGradient(Canvas *c, Random *r, int x0, int y0, int x1, int y1)
{
    Colour from = ColourBetween(r, 0, 255), to = ColourBetween(r, 0, 255);
    bool radial = Chance(r, 30), dither = Chance(r, 30);
    double angle = Below(r, 360) * 3.14159265358979 / 180, cx = Between(r, x0, x1), cy = Between(r, y0, y1);
    double span = std::max(1, std::max(x1 - x0, y1 - y0));
    for (int y = std::max(y0, 0); y < std::min(y1, c->height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, c->width); x++) {
            double t = radial ? std::hypot(x - cx, y - cy) / span
                              : 0.5 + ((x - cx) * std::cos(angle) + (y - cy) * std::sin(angle)) / span;
            t = std::min(1.0, std::max(0.0, t));
            int wobble = dither ? Between(r, -1, 1) : 0;
            uint8_t *p = PixelOf(c, x, y);
            p[0] = Clamp(int(from.b + (to.b - from.b) * t) + wobble);
            p[1] = Clamp(int(from.g + (to.g - from.g) * t) + wobble);
            p[2] = Clamp(int(from.r + (to.r - from.r) * t) + wobble);
        }
}

// Noise over what is there: each sample moves by up to `strength` levels either way; at 255
// every byte is random.
void AddNoise(Canvas *c, Random *r, int x0, int y0, int x1, int y1, int strength)
{
    for (int y = std::max(y0, 0); y < std::min(y1, c->height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, c->width); x++) {
            uint8_t *p = PixelOf(c, x, y);
            for (int k = 0; k < 3; k++)
                p[k] = strength >= 255 ? uint8_t(Next(r)) : Clamp(p[k] + Between(r, -strength, strength));
        }
}

// A font of made-up glyphs, each a few strokes between points of a 4 x 6 grid.
constexpr int GLYPHS = 48, MAX_STROKES = 4;

struct Stroke {
    double x0, y0, x1, y1; // in the glyph's cell, 0 to 1
};

struct Font {
    Stroke strokes[GLYPHS][MAX_STROKES];
    int counts[GLYPHS];
};

Font MakeFont(Random *r)
{
    Font font;
    for (int g = 0; g < GLYPHS; g++) {
        font.counts[g] = Between(r, 1, MAX_STROKES);
        for (int s = 0; s < font.counts[g]; s++)
            font.strokes[g][s] = {0.15 + 0.7 * Between(r, 0, 4) / 4, 0.15 + 0.7 * Between(r, 0, 6) / 6,
                                  0.15 + 0.7 * Between(r, 0, 4) / 4, 0.15 + 0.7 * Between(r, 0, 6) / 6};
    }
    return font;
}

// Text of one size and colour: each glyph's coverage per pixel and colour (B, G, R). Sub-pixel
// text gives each colour the coverage of its own third of the pixel, as a striped panel does.
struct TextStyle {
    int cellWidth = 0, cellHeight = 0, lineHeight = 0;
    Colour ink = {}, paper = {};
    std::vector<uint8_t> coverage;
};

double DistanceToStroke(double x, double y, const Stroke &s, double w, double h)
{
    double ax = s.x0 * w, ay = s.y0 * h, bx = s.x1 * w, by = s.y1 * h;
    double vx = bx - ax, vy = by - ay, length2 = vx * vx + vy * vy;
    double t = length2 > 0 ? std::min(1.0, std::max(0.0, ((x - ax) * vx + (y - ay) * vy) / length2)) : 0;
    return std::hypot(x - ax - t * vx, y - ay - t * vy);
}

void RenderGlyphs(const Font &font, bool subpixel, TextStyle *style)
{
    int w = style->cellWidth, h = style->cellHeight;
    double half = std::max(0.55, h / 16.0);
    style->coverage.assign(size_t(GLYPHS) * size_t(w) * size_t(h) * 3, 0);
    for (int g = 0; g < GLYPHS; g++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int thirds[3] = {0, 0, 0}; // left, middle, right third of the pixel: 3 x 3 samples
                for (int k = 0; k < 3; k++)
                    for (int j = 0; j < 3; j++)
                        for (int s = 0; s < font.counts[g]; s++)
                            if (DistanceToStroke(x + (k + 0.5) / 3, y + (j + 0.5) / 3, font.strokes[g][s], w, h) <=
                                half) {
                                thirds[k]++;
                                break;
                            }
                uint8_t *c = &style->coverage[((size_t(g) * size_t(h) + size_t(y)) * size_t(w) + size_t(x)) * 3];
                int grey = (thirds[0] + thirds[1] + thirds[2]) * 255 / 9;
                c[0] = uint8_t(subpixel ? thirds[2] * 255 / 3 : grey); // blue: the right third
                c[1] = uint8_t(subpixel ? thirds[1] * 255 / 3 : grey);
                c[2] = uint8_t(subpixel ? thirds[0] * 255 / 3 : grey); // red: the left third
            }
}

TextStyle MakeTextStyle(const Font &font, Random *r, int minHeight, int maxHeight, bool darkPaper)
{
    TextStyle s;
    s.cellHeight = Between(r, minHeight, maxHeight);
    s.cellWidth = std::max(3, s.cellHeight * Between(r, 50, 80) / 100);
    s.lineHeight = s.cellHeight + Between(r, 0, s.cellHeight / 3 + 1);
    s.paper = darkPaper ? ColourBetween(r, 0, 60) : ColourBetween(r, 200, 255);
    s.ink = darkPaper ? ColourBetween(r, 150, 255) : ColourBetween(r, 0, 120);
    RenderGlyphs(font, Chance(r, 40), &s);
    return s;
}

void DrawGlyph(Canvas *c, const TextStyle &s, int glyph, int x0, int y0)
{
    for (int y = 0; y < s.cellHeight; y++)
        for (int x = 0; x < s.cellWidth; x++) {
            if (x0 + x < 0 || y0 + y < 0 || x0 + x >= c->width || y0 + y >= c->height)
                continue;
            const uint8_t *a =
                &s.coverage[((size_t(glyph) * size_t(s.cellHeight) + size_t(y)) * size_t(s.cellWidth) + size_t(x)) * 3];
            uint8_t *p = PixelOf(c, x0 + x, y0 + y);
            p[0] = Clamp(s.paper.b + (s.ink.b - s.paper.b) * a[0] / 255);
            p[1] = Clamp(s.paper.g + (s.ink.g - s.paper.g) * a[1] / 255);
            p[2] = Clamp(s.paper.r + (s.ink.r - s.paper.r) * a[2] / 255);
        }
}

// A line of words of one to nine glyphs on the style's paper, from x0 to x1 at row y.
void DrawTextLine(Canvas *c, const TextStyle &s, Random *r, int x0, int x1, int y)
{
    FillRect(c, x0, y, x1, y + s.lineHeight, s.paper);
    int x = x0 + Between(r, 0, 2) * s.cellWidth, end = x1 - Between(r, 0, (x1 - x0) / 3);
    while (x + s.cellWidth <= end) {
        for (int n = Between(r, 1, 9); n > 0 && x + s.cellWidth <= end; n--, x += s.cellWidth)
            DrawGlyph(c, s, int(Below(r, GLYPHS)), x, y);
        x += s.cellWidth;
    }
}

void DrawTextLines(Canvas *c, const TextStyle &s, Random *r, int x0, int y0, int x1, int y1)
{
    FillRect(c, x0, y0, x1, y1, s.paper);
    for (int y = y0; y + s.lineHeight <= y1; y += s.lineHeight)
        DrawTextLine(c, s, r, x0, x1, y);
}

// A list: shaded rows, each an icon and a line of text.
void DrawList(Canvas *c, const TextStyle &s, Random *r, int x0, int y0, int x1, int y1)
{
    FillRect(c, x0, y0, x1, y1, s.paper);
    Colour shade = {s.paper.b - 12, s.paper.g - 12, s.paper.r - 10};
    for (int y = y0, n = 0; y + s.lineHeight <= y1; y += s.lineHeight, n++) {
        if (n % 2)
            FillRect(c, x0, y, x1, y + s.lineHeight, shade);
        FillRect(c, x0 + 3, y + 2, x0 + 3 + s.cellHeight - 3, y + s.cellHeight - 1, ColourBetween(r, 40, 230));
        for (int x = x0 + s.cellHeight + 4, k = Between(r, 3, 14); k > 0 && x + s.cellWidth <= x1;
             k--, x += s.cellWidth)
            DrawGlyph(c, s, int(Below(r, GLYPHS)), x, y);
    }
}

enum Content : uint8_t { CONTENT_TEXT, CONTENT_LIST, CONTENT_PHOTO, CONTENT_GRADIENT, CONTENT_NOISE, CONTENT_VIDEO };

constexpr int TITLE_HEIGHT = 18;

// A window: a frame with a title bar around a client area whose content it draws itself. Video
// windows show a moving part of a larger photograph, with fresh grain every frame.
struct Window {
    int x = 0, y = 0;
    Canvas pixels;
    Content content = CONTENT_TEXT;
    TextStyle style;
    int cursorX = 0, cursorY = 0, noise = 0;
    Canvas source;
    int sourceX = 0, sourceY = 0;
};

void DrawClient(Window *w, Random *r)
{
    Canvas *c = &w->pixels;
    int x0 = 2, y0 = TITLE_HEIGHT, x1 = c->width - 2, y1 = c->height - 2;
    switch (w->content) {
        case CONTENT_TEXT: DrawTextLines(c, w->style, r, x0, y0, x1, y1); break;
        case CONTENT_LIST: DrawList(c, w->style, r, x0, y0, x1, y1); break;
        case CONTENT_PHOTO: DrawPhotograph(c, r, x0, y0, x1, y1, Between(r, 0, 6)); break;
        case CONTENT_GRADIENT: DrawGradient(c, r, x0, y0, x1, y1); break;
        case CONTENT_NOISE:
            DrawGradient(c, r, x0, y0, x1, y1);
            AddNoise(c, r, x0, y0, x1, y1, w->noise);
            break;
        case CONTENT_VIDEO:
            Blit(w->source, w->sourceX, w->sourceY, x1 - x0, y1 - y0, c, x0, y0);
            AddNoise(c, r, x0, y0, x1, y1, w->noise);
            break;
    }
    w->cursorX = x0, w->cursorY = y0;
}

Window MakeWindow(const Font &font, Random *r, int screenWidth, int screenHeight, Content content)
{
    Window w;
    int width = Between(r, screenWidth / 4, screenWidth * 4 / 5),
        height = Between(r, screenHeight / 4, screenHeight * 4 / 5);
    w.x = Between(r, -width / 4, screenWidth - width * 3 / 4), w.y = Between(r, 0, screenHeight - height / 2);
    w.pixels = MakeCanvas(width, height, ColourBetween(r, 60, 120));
    w.content = content;
    bool darkPaper = Chance(r, 30);
    w.style = MakeTextStyle(font, r, 7, Chance(r, 20) ? 40 : 16, darkPaper);
    TextStyle title = MakeTextStyle(font, r, 9, 12, Chance(r, 50));
    FillRect(&w.pixels, 1, 1, width - 1, TITLE_HEIGHT - 1, title.paper);
    for (int x = 6, n = Between(r, 4, 16); n > 0 && x + title.cellWidth < width - 6; n--, x += title.cellWidth)
        DrawGlyph(&w.pixels, title, int(Below(r, GLYPHS)), x, (TITLE_HEIGHT - title.cellHeight) / 2);
    w.noise = NOISE_STRENGTHS[Below(r, 6)];
    if (content == CONTENT_VIDEO) {
        w.source = MakeCanvas(width * 2, height * 2, {0, 0, 0});
        DrawPhotograph(&w.source, r, 0, 0, w.source.width, w.source.height, 0);
        w.sourceX = Between(r, 0, width / 2), w.sourceY = Between(r, 0, height / 2);
        w.noise = Between(r, 0, 12);
    }
    DrawClient(&w, r);
    return w;
}

// Types a glyph at the cursor of a text window, going to the next line at the end of one and
// scrolling at the bottom.
void TypeGlyph(Window *w, Random *r)
{
    const TextStyle &s = w->style;
    Canvas *c = &w->pixels;
    if (w->cursorX + s.cellWidth > c->width - 2 || Chance(r, 4)) {
        w->cursorX = 2;
        w->cursorY += s.lineHeight;
    }
    if (w->cursorY + s.lineHeight > c->height - 2) {
        Blit(*c, 2, TITLE_HEIGHT + s.lineHeight, c->width - 4, c->height - 2 - TITLE_HEIGHT - s.lineHeight, c, 2,
             TITLE_HEIGHT);
        w->cursorY -= s.lineHeight;
        FillRect(c, 2, w->cursorY, c->width - 2, c->height - 2, s.paper);
    }
    if (Chance(r, 80))
        DrawGlyph(c, s, int(Below(r, GLYPHS)), w->cursorX, w->cursorY);
    w->cursorX += s.cellWidth;
}

// Scrolls the client area of a text or list window by some lines, drawing new ones below.
void ScrollClient(Window *w, Random *r)
{
    Canvas *c = &w->pixels;
    const TextStyle &s = w->style;
    int top = TITLE_HEIGHT, bottom = c->height - 2, lines = Between(r, 1, 4), by = lines * s.lineHeight;
    if (bottom - top <= by) {
        DrawClient(w, r);
        return;
    }
    Blit(*c, 2, top + by, c->width - 4, bottom - top - by, c, 2, top);
    for (int y = bottom - by; y + s.lineHeight <= bottom; y += s.lineHeight)
        DrawTextLine(c, s, r, 2, c->width - 2, y);
    FillRect(c, 2, bottom - (by % s.lineHeight), c->width - 2, bottom, s.paper);
}

// The next frame of a video window: its view of the photograph moves, with fresh grain.
void AdvanceVideo(Window *w, Random *r)
{
    int room_x = w->source.width - w->pixels.width, room_y = w->source.height - w->pixels.height;
    w->sourceX = std::min(std::max(w->sourceX + Between(r, -4, 4), 0), std::max(room_x, 0));
    w->sourceY = std::min(std::max(w->sourceY + Between(r, -3, 3), 0), std::max(room_y, 0));
    DrawClient(w, r);
}

// A scene: what lies behind the windows (larger than the screen, so that the view can pan over
// it, as a capture that follows the pointer does), and the windows, placed on it.
struct Scene {
    Lsc1SceneKind kind = SCENE_DESKTOP;
    Canvas world, clean; // clean: the world before its noise, which noise scenes draw afresh
    int viewX = 0, viewY = 0, noise = 0, framesLeft = 0;
    std::vector<Window> windows;
};

Content WindowContentOf(Lsc1SceneKind kind, Random *r)
{
    switch (kind) {
        case SCENE_PHOTO:
        case SCENE_GRAINY: return Chance(r, 50) ? CONTENT_PHOTO : CONTENT_TEXT;
        case SCENE_GRADIENT: return Chance(r, 50) ? CONTENT_GRADIENT : CONTENT_LIST;
        case SCENE_NOISE: return Chance(r, 50) ? CONTENT_NOISE : CONTENT_TEXT;
        case SCENE_VIDEO: return CONTENT_VIDEO;
        default: return Chance(r, 60) ? CONTENT_TEXT : Chance(r, 70) ? CONTENT_LIST : CONTENT_PHOTO;
    }
}

void DrawWorld(Scene *s, const Font &font, Random *r)
{
    Canvas *w = &s->world;
    switch (s->kind) {
        case SCENE_TEXT: {
            TextStyle style = MakeTextStyle(font, r, 6, Chance(r, 30) ? 36 : 14, Chance(r, 30));
            DrawTextLines(w, style, r, 0, 0, w->width, w->height);
            break;
        }
        case SCENE_PHOTO: DrawPhotograph(w, r, 0, 0, w->width, w->height, Between(r, 0, 4)); break;
        case SCENE_GRAINY: DrawPhotograph(w, r, 0, 0, w->width, w->height, Between(r, 8, 32)); break;
        case SCENE_GRADIENT:
            for (int n = Between(r, 1, 3), i = 0; i < n; i++)
                DrawGradient(w, r, Between(r, -w->width / 2, w->width / 2), Between(r, -w->height / 2, w->height / 2),
                             w->width, w->height);
            break;
        case SCENE_NOISE:
            if (Chance(r, 50))
                DrawGradient(w, r, 0, 0, w->width, w->height);
            else
                DrawPhotograph(w, r, 0, 0, w->width, w->height, 0);
            s->clean = *w;
            AddNoise(w, r, 0, 0, w->width, w->height, s->noise);
            break;
        default: FillRect(w, 0, 0, w->width, w->height, ColourBetween(r, 150, 250)); break;
    }
}

// Scenes come in proportions that keep desktop-like content about half of a recording.
Lsc1SceneKind PickKind(Random *r)
{
    constexpr uint32_t WEIGHTS[SCENE_KIND_COUNT] = {30, 15, 10, 10, 10, 15, 10};
    uint32_t pick = Below(r, 100);
    for (uint32_t k = 0; k < SCENE_KIND_COUNT; k++) {
        if (pick < WEIGHTS[k])
            return Lsc1SceneKind(k);
        pick -= WEIGHTS[k];
    }
    return SCENE_DESKTOP;
}

Scene MakeScene(const Font &font, Random *r, int width, int height)
{
    Scene s;
    s.kind = PickKind(r);
    s.framesLeft = Between(r, 6, 40);
    s.noise = NOISE_STRENGTHS[Below(r, 6)];
    int worldHeight = s.kind == SCENE_TEXT ? height * 4 : height * 2;
    s.world = MakeCanvas(width * 2, worldHeight, {0, 0, 0});
    DrawWorld(&s, font, r);
    s.viewX = Between(r, 0, width), s.viewY = Between(r, 0, worldHeight - height);
    int windows = s.kind == SCENE_TEXT ? Between(r, 0, 1) : Between(r, s.kind == SCENE_VIDEO ? 1 : 0, 3);
    for (int i = 0; i < windows; i++) {
        s.windows.push_back(MakeWindow(font, r, width, height, WindowContentOf(s.kind, r)));
        s.windows.back().x += s.viewX, s.windows.back().y += s.viewY;
    }
    return s;
}

// The view pans over the scene, windows and all.
void Pan(Scene *s, Random *r, int width, int height)
{
    bool vertical = s->kind == SCENE_TEXT || Chance(r, 30);
    int dx = vertical ? 0 : Between(r, -24, 24), dy = Between(r, vertical ? -40 : -16, vertical ? 40 : 16);
    s->viewX = std::min(std::max(s->viewX + dx, 0), s->world.width - width);
    s->viewY = std::min(std::max(s->viewY + dy, 0), s->world.height - height);
}

// Noise scenes and video windows change everywhere they show noise, every frame.
void Refresh(Scene *s, Random *r, int width, int height)
{
    if (s->kind == SCENE_NOISE) {
        Blit(s->clean, s->viewX, s->viewY, width, height, &s->world, s->viewX, s->viewY);
        AddNoise(&s->world, r, s->viewX, s->viewY, s->viewX + width, s->viewY + height, s->noise);
    }
    for (Window &w : s->windows)
        if (w.content == CONTENT_VIDEO)
            AdvanceVideo(&w, r);
        else if (w.content == CONTENT_NOISE && Chance(r, 50))
            DrawClient(&w, r);
}

Window *TextWindow(Scene *s, Random *r)
{
    std::vector<Window *> text;
    for (Window &w : s->windows)
        if (w.content == CONTENT_TEXT || w.content == CONTENT_LIST)
            text.push_back(&w);
    return text.empty() ? nullptr : text[Below(r, uint32_t(text.size()))];
}

// One frame's change: nothing, a few glyphs typed, a window's lines scrolled, a window dragged
// or redrawn, a window opened or closed, or the view panned; noise and video change anyway.
void Step(Scene *s, const Font &font, Random *r, int width, int height)
{
    if (s->kind == SCENE_NOISE || s->kind == SCENE_VIDEO)
        if (Chance(r, s->kind == SCENE_VIDEO ? 90 : 60))
            Refresh(s, r, width, height);
    uint32_t event = Below(r, 100);
    Window *text = TextWindow(s, r);
    Window *any = s->windows.empty() ? nullptr : &s->windows[Below(r, uint32_t(s->windows.size()))];
    if (event < 20)
        return;
    if (event < 45 && text) {
        for (int n = Between(r, 1, 4); n > 0; n--)
            TypeGlyph(text, r);
    } else if (event < 55 && text) {
        ScrollClient(text, r);
    } else if (event < 70 && any) {
        any->x += Between(r, -32, 32), any->y += Between(r, -24, 24);
    } else if (event < 75 && any) {
        DrawClient(any, r);
    } else if (event < 79 && s->windows.size() < 4) {
        s->windows.push_back(MakeWindow(font, r, width, height, WindowContentOf(s->kind, r)));
        s->windows.back().x += s->viewX, s->windows.back().y += s->viewY;
    } else if (event < 82 && any) {
        s->windows.erase(s->windows.begin() + (any - s->windows.data()));
    } else {
        Pan(s, r, width, height);
    }
}

void Compose(const Scene &s, Canvas *screen)
{
    Blit(s.world, s.viewX, s.viewY, screen->width, screen->height, screen, 0, 0);
    for (const Window &w : s.windows)
        Blit(w.pixels, 0, 0, w.pixels.width, w.pixels.height, screen, w.x - s.viewX, w.y - s.viewY);
}

std::vector<uint8_t> ToDib(const Canvas &screen)
{
    size_t stride = (size_t(screen.width) * 3 + 3) & ~size_t(3), used = size_t(screen.width) * 3;
    std::vector<uint8_t> dib(stride * size_t(screen.height), 0);
    for (int y = 0; y < screen.height; y++)
        std::memcpy(&dib[size_t(screen.height - 1 - y) * stride], &screen.pixels[size_t(y) * used], used);
    return dib;
}

} // namespace

Lsc1Recording Lsc1GenerateRecording(uint64_t seed, uint32_t width, uint32_t height, uint32_t frames)
{
    Random r = {seed};
    Font font = MakeFont(&r);
    int w = int(width), h = int(height);
    Lsc1Recording recording = {width, height, {}, {}};
    Canvas screen = MakeCanvas(w, h, {0, 0, 0});
    Scene scene;
    for (uint32_t f = 0; f < frames; f++) {
        if (scene.framesLeft-- <= 0)
            scene = MakeScene(font, &r, w, h);
        else
            Step(&scene, font, &r, w, h);
        Compose(scene, &screen);
        recording.frames.push_back(ToDib(screen));
        recording.kinds.push_back(scene.kind);
    }
    return recording;
}
