// Host tests of the viewing link's QR code: each SVG rendered to a PNG by rsvg-convert and read
// back by zbarimg, which must give exactly the link; the SVG holds its frame and a path of
// rectangles and nothing else; the fixture's bytes, which the Windows builds make too.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qrsvg.h"
#include "viewinglink.h"

namespace {

// Far more pixels per module than a reader needs, so that only the code itself can fail.
#define PIXELS_PER_MODULE 8

const std::string kId = "Vq3Xk9LmP2sT7wYb4NcR8e";
const std::string kKey = "kD3fG_7hJ-2mN9pQ4rS6tU8vW0xY1zA5bC7dE9fG1hI";

// A link of n bytes, in lowercase so that the code holds it in byte mode.
std::string LinkOfSize(size_t n)
{
    std::string link = "https://example.org/#k=";
    link.resize(n, 'a');
    return link;
}

const std::vector<std::string> &Links()
{
    static const std::vector<std::string> links = {
        "http://192.168.1.20:8845/watch#id=" + kId,
        "https://lumora.example.net/watch#key=" + kKey,
        VIEWING_LINK,
        "https://presenter-laptop.meeting-room-4.example.org:8845/watch#id=" + kId + "&key=" + kKey +
            "&name=quarterly-review-q3",
        LinkOfSize(213),
    };
    return links;
}

std::string Svg(const std::string &text)
{
    std::vector<char> out(LINK_QR_SVG_SIZE);
    size_t length = LinkQrSvg(text.c_str(), out.data(), out.size());
    return std::string(out.data(), length);
}

// What a command prints on its standard output; timeout(1) bounds it.
std::string Output(const std::string &command, int *status)
{
    FILE *pipe = popen(("timeout 60 " + command).c_str(), "r");
    if (!pipe) {
        *status = -1;
        return std::string();
    }
    std::string text = ReadRest(pipe);
    *status = pclose(pipe);
    return text;
}

// The SVG drawn by rsvg-convert and read by zbarimg: the text of the one code it finds.
std::string ReadBack(const std::string &svg, int side)
{
    char dir[] = "/tmp/lumora-qr.XXXXXX";
    if (!mkdtemp(dir))
        return "mkdtemp failed";
    std::string svgFile = std::string(dir) + "/code.svg", pngFile = std::string(dir) + "/code.png";
    FILE *file = fopen(svgFile.c_str(), "wb");
    bool written = file && fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    if (file)
        written = fclose(file) == 0 && written;
    std::string text = "the SVG could not be written";
    if (written) {
        int status;
        Output("rsvg-convert -w " + std::to_string(side * PIXELS_PER_MODULE) + " -f png -o " + pngFile + " " + svgFile,
               &status);
        text = "rsvg-convert failed";
        if (status == 0) {
            // zbarimg says on its standard error that it reaches no D-Bus, whatever it reads.
            text = Output("zbarimg --raw -q " + pngFile + " 2>/dev/null", &status);
            if (status != 0)
                text += "(zbarimg's status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        }
    }
    unlink(svgFile.c_str());
    unlink(pngFile.c_str());
    rmdir(dir);
    return text;
}

// The side in modules that the viewBox says, 0 when the SVG does not open as ours does.
int Side(const std::string &svg)
{
    int side = 0, height = 0;
    if (sscanf(svg.c_str(), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\"", &side, &height) != 2)
        return 0;
    return side == height ? side : 0;
}

TEST(LinkQrSvg, EachLinkReadsBackAsExactlyItself)
{
    for (const std::string &link : Links()) {
        std::string svg = Svg(link);
        ASSERT_FALSE(svg.empty()) << link.size() << " bytes";
        int side = Side(svg);
        ASSERT_GT(side, 0) << svg.substr(0, 120);
        EXPECT_EQ(ReadBack(svg, side), link + "\n");
    }
}

TEST(LinkQrSvg, HoldsItsFrameAndDarkRectanglesOnly)
{
    for (const std::string &link : Links()) {
        std::string svg = Svg(link);
        int side = Side(svg);
        ASSERT_GT(side, 0) << link;
        std::string n = std::to_string(side);
        std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n +
                           "\" shape-rendering=\"crispEdges\"><rect width=\"" + n + "\" height=\"" + n +
                           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
        std::string tail = "\"/></svg>\n";
        ASSERT_GT(svg.size(), head.size() + tail.size());
        EXPECT_EQ(svg.substr(0, head.size()), head);
        EXPECT_EQ(svg.substr(svg.size() - tail.size()), tail);
        std::string path = svg.substr(head.size(), svg.size() - head.size() - tail.size());
        EXPECT_EQ(path.find_first_not_of("0123456789 Mhvz-"), std::string::npos) << path;
        EXPECT_EQ(svg.find(kId), std::string::npos);
        EXPECT_EQ(svg.find(kKey), std::string::npos);
    }
}

TEST(LinkQrSvg, MakesTheFixturesBytes)
{
    std::string expected = ReadFixture(LUMORA_PRESENTER_FIXTURES "/" VIEWING_LINK_SVG);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Svg(VIEWING_LINK), expected);
}

TEST(LinkQrSvg, GivesNothingForTooLongATextOrTooSmallARoom)
{
    EXPECT_EQ(Svg(LinkOfSize(214)), "");
    EXPECT_EQ(LinkQrSvg(nullptr, nullptr, 0), 0u);
    std::string svg = Svg(VIEWING_LINK);
    std::vector<char> out(svg.size() + 1);
    EXPECT_EQ(LinkQrSvg(VIEWING_LINK, out.data(), svg.size()), 0u);
    EXPECT_EQ(LinkQrSvg(VIEWING_LINK, out.data(), out.size()), svg.size());
    EXPECT_EQ(std::string(out.data()), svg);
}

} // namespace
