// The viewing link's QR code as each Windows width makes it: the QR Code generator and our SVG
// built for the width give the fixture's bytes, which the host test reads back with zbarimg.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "qrsvg.h"
#include "viewinglink.h"

namespace {

TEST(LinkQrSvg, MakesTheSameBytesAsTheHost)
{
    static char svg[LINK_QR_SVG_SIZE];
    size_t length = LinkQrSvg(VIEWING_LINK, svg, sizeof svg);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(strncmp(svg, "<svg", 4), 0);
    // The build copies the fixture beside the test programs, where ctest runs them.
    std::string expected = ReadFixture(VIEWING_LINK_SVG);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::string(svg, length), expected);
}

} // namespace
