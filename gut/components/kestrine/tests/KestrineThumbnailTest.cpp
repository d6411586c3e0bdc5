/*
 * Checks that a thumbnail's image name is built from two numbers and that both numbers can be read
 * back from a URL, odd and empty URLs included.
 */
#include "kestrine/kestrine_thumbnail.h"

#include <gtest/gtest.h>

using namespace KESTRINE;

namespace {

TEST(KestrineThumbnailTest, NamesTheImageByFolderAndFile)
{
    EXPECT_EQ(ThumbnailName(3, 12), "003_012.jpg");
    EXPECT_EQ(ThumbnailName(0, 0), "000_000.jpg");
    EXPECT_EQ(ThumbnailName(255, 7), "255_007.jpg");
}

// The two numbers are read independently and kept modulo 256: 0300 gives 300 - 256 = 44, and a
// path without the given prefix gives folder 0 but still yields file 12.
TEST(KestrineThumbnailTest, ReadsFolderAndFileBackFromTheUrl)
{
    struct UrlCase {
        char const* url;
        unsigned folder;
        unsigned file;
    };
    UrlCase const cases[] = {
        {"http://10.0.0.5:80/kesws/Images/003_012.jpg", 3, 12},
        {"http://10.0.0.5:80/kesws/Images/255_255.jpg", 255, 255},
        {"http://10.0.0.5:80/kesws/Images/0300_0258.jpg", 44, 2},
        {"http://10.0.0.5:80/other/003_012.jpg", 0, 12},
        {"http://10.0.0.5:80/kesws/Images/003.jpg", 3, 0},
        {"http://10.0.0.5:80/kesws/Images/x_y.jpg", 0, 0},
        {"", 0, 0},
        // 10^20 - 1 is 255 modulo 256.
        {"http://10.0.0.5:80/kesws/Images/99999999999999999999_1", 255, 1},
    };
    for (UrlCase const& c : cases) {
        SCOPED_TRACE(c.url);
        ThumbnailNumbers const numbers = ReadThumbnailUrl(c.url, "/kesws/Images/");
        EXPECT_EQ(numbers.folder, c.folder);
        EXPECT_EQ(numbers.file, c.file);
    }
}

} // namespace
