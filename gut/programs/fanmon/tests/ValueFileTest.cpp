/*
 * Checks how ValueFile turns file text into an int, and how it reads and writes a value through a
 * descriptor that stays open between calls.
 */
#include "programs/fanmon/ValueFile.h"

#include "testsupport/system/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testsupport::TempDir;

TEST(ValueFileTest, ParsesAsTheDecimalConversionDoes)
{
    struct Case {
        std::string text;
        std::optional<int> value;
    };
    // Leading blanks and text after the digits are accepted; a number outside the range of int, or
    // no digits at all, gives no value. The last case passes its length 2, since the string would
    // otherwise end at the null character.
    for (Case const& c : std::vector<Case>{
             {"45000\n", 45000},
             {"  \t12", 12},
             {"+7", 7},
             {"-273", -273},
             {"3700 rpm", 3700},
             {"2147483647", 2147483647},
             {"-2147483648", -2147483648},
             {"2147483648", std::nullopt},
             {"99999999999999999999", std::nullopt},
             {"", std::nullopt},
             {"\n", std::nullopt},
             {"-", std::nullopt},
             {"x1", std::nullopt},
             {std::string("\0"
                          "1",
                          2),
              std::nullopt},
         })
        EXPECT_EQ(ValueFile::Parse(c.text), c.value) << '"' << c.text << '"';
}

TEST(ValueFileTest, AWriteReplacesTheWholeValue)
{
    TempDir dir;
    std::string const path = dir.WriteFile("pwm1", "255\n");
    int const fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ValueFile::Read(fd), 255);
    ASSERT_TRUE(ValueFile::Write(fd, 7));
    // The old text was longer: without truncation the file would hold "755" and a newline.
    EXPECT_EQ(TempDir::ReadFile(path), "7");
    // The value is read from the start of the file, although the same descriptor has just written
    // to it.
    EXPECT_EQ(ValueFile::Read(fd), 7);
    ASSERT_TRUE(ValueFile::Write(fd, 140));
    EXPECT_EQ(TempDir::ReadFile(path), "140");
    ::close(fd);

    int const readOnly = ::open(path.c_str(), O_RDONLY);
    EXPECT_FALSE(ValueFile::Write(readOnly, 1));
    ::close(readOnly);
}
