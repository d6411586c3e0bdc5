/*
 * Pins down how a show version behaves as a value: its display text and validity, its equality,
 * its conversions to and from a software_id, and its registered form in an archive. The tests
 * share no state and can run in any order. The modified flag runs through them all: it is printed
 * and saved, yet equality ignores it, so wherever it matters a test checks IsModified beside the
 * comparison.
 */
#include "lightinglayer/lumadex/network/lumadex_showversion.h"

#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

using Lumadex::ShowVersion;
using ArchiveBytes = xtti_test::Bytes;
using xtti_test::MemoryStream;

TEST(ShowVersionTest, DisplayAndValidity)
{
    ShowVersion modifiedZero;
    modifiedZero.SetModified();
    ShowVersion modified(3, 9, 2);
    modified.SetModified();
    struct Case {
        ShowVersion version;
        wchar_t const* shown;
        bool valid;
    } const cases[] = {
        {ShowVersion(), L" (v0.0.0)", false},       {modifiedZero, L" (v0.0.0 modified)", false},
        {ShowVersion(3, 9, 2), L" (v3.9.2)", true}, {modified, L" (v3.9.2 modified)", true},
        {ShowVersion(0, 0, 1), L" (v0.0.1)", true}, {ShowVersion(65535, 300, 10), L" (v65535.300.10)", true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.version.MakeDisplayString(), c.shown);
        EXPECT_EQ(c.version.IsValid(), c.valid) << c.shown;
    }
}

TEST(ShowVersionTest, EqualityIgnoresTheModifiedFlag)
{
    ShowVersion a(3, 9, 2), b(3, 9, 2);
    b.SetModified();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == ShowVersion(3, 9, 3));
    EXPECT_FALSE(a == ShowVersion(3, 8, 2));
    EXPECT_FALSE(a == ShowVersion(4, 9, 2));
}

TEST(ShowVersionTest, SoftwareIdConversions)
{
    // The middle number keeps only its low eight bits in a software_id: 300 - 256 = 44.
    software_id const id = ShowVersion(1, 300, 2).ConvertToSoftwareID();
    EXPECT_EQ(id.major, 1);
    EXPECT_EQ(id.minor, 44);
    EXPECT_EQ(id.patch, 2);
    EXPECT_EQ(id.build, 0);
    EXPECT_EQ(id.beta, 0);

    software_id const beta(7, 8, 9, 1234, true);
    ShowVersion const made(beta);
    EXPECT_EQ(made.GetMajorRevision(), 7);
    EXPECT_EQ(made.GetMinorRevision(), 8);
    EXPECT_EQ(made.GetIssue(), 9);
    EXPECT_FALSE(made.IsModified());

    ShowVersion assigned(1, 2, 3);
    assigned.SetModified();
    // This replaces the three numbers but leaves the flag set above.
    assigned = beta;
    EXPECT_TRUE(assigned == made);
    EXPECT_TRUE(assigned.IsModified());

    // Assigning a whole version is the only way back to unmodified.
    assigned = ShowVersion(1, 2, 3);
    EXPECT_FALSE(assigned.IsModified());
}

TEST(ShowVersionTest, RegisteredClassForm)
{
    xtti::type_reg const& reg = xtti::TypeReg(801);
    EXPECT_STREQ(reg.name, "ShowVersion");
    EXPECT_EQ(get_type_code<ShowVersion>(nullptr), 801u);
    EXPECT_EQ(reg.pctor, nullptr);
    EXPECT_EQ(reg.ass, nullptr);
    EXPECT_EQ(reg.compare, nullptr);
    EXPECT_EQ(reg.to_text, nullptr);

    ShowVersion v(3, 9, 258);
    v.SetModified();
    MemoryStream out;
    reg.save(out.stream, &v, reg);
    // Three 16-bit numbers, then the flag as one byte. 258 needs both bytes of its field, so a
    // save that cut it to eight bits would show here.
    EXPECT_EQ(out.Bytes(), ArchiveBytes().u16(3).u16(9).u16(258).u8(1).vec());

    out.Rewind();
    // The object from the registered ctor must go back through dtor. The EXPECT checks between
    // them don't leave the test, so it is released even when one fails.
    void* back = reg.ctor(reg);
    reg.load(out.stream, back, reg);
    ShowVersion const& loaded = *static_cast<ShowVersion*>(back);
    EXPECT_TRUE(loaded == v);
    EXPECT_TRUE(loaded.IsModified());
    reg.dtor(back, reg);
}
