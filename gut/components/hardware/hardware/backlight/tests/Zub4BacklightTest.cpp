/*
 * Checks register contents by letting the backlight map an ordinary file in place of physical
 * memory. Poke sets a register before a call and Peek reads it afterwards, both through the
 * fixture's own descriptor, while the backlight works through its shared mappings of the same
 * file. The fixture chooses a product type with registers and unsets the lamp variable before a
 * test constructs its backlight, because the constructor reads both. Tests that need other
 * conditions override them in an inner scope.
 */
#include "hardware/hardware/backlight/linux/zub4_backlight.h"

#include "system/os/oslogwriter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

using testsupport::ScopedEnv;
using testsupport::ScopedProductType;

// Added to a controller base, these give a register's physical address and so its offset in the
// file.
constexpr std::uint32_t Level = Zub4Backlight::LevelOffset;
constexpr std::uint32_t Frequency = Zub4Backlight::FrequencyOffset;

// The descriptor opendir uses is counted too, but in each call alike, so two counts can be
// compared.
int OpenDescriptors()
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    return count;
}

// The memory device is a sparse file under the root prefix, as large as the
// physical address space the registers sit in, so that every register is at
// its own physical address as the file's offset.
class Zub4BacklightTest : public ::testing::Test {
protected:
    Zub4BacklightTest() : m_prefix(m_root.Path())
    {
        mkdir((m_root / "dev").c_str(), 0755);
        m_memory = open((m_root / "dev/mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(m_memory, 0);
        // Four GiB, enough for the highest register at 0xFE627AFC. Growing the file this way takes
        // no disk blocks, which Untouched relies on.
        EXPECT_EQ(ftruncate(m_memory, off_t{1} << 32), 0);
    }
    ~Zub4BacklightTest() override { close(m_memory); }

    // The mapping is shared, so a value written here is what the backlight reads next, even when
    // it is already constructed.
    void Poke(std::uint32_t address, std::uint32_t value) const
    {
        ASSERT_EQ(pwrite(m_memory, &value, sizeof value, address), 4);
    }
    std::uint32_t Peek(std::uint32_t address) const
    {
        std::uint32_t value = 0;
        EXPECT_EQ(pread(m_memory, &value, sizeof value, address), 4);
        return value;
    }
    // Whether anything at all was written to the device.
    bool Untouched() const
    {
        struct stat status {};
        fstat(m_memory, &status);
        // A file only grown by ftruncate has no blocks allocated, so a write shows here whatever
        // its value.
        return status.st_blocks == 0;
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
    ScopedEnv m_ccfl{"GUT_CCFL_BACKLIGHT", nullptr};
    ScopedProductType m_type{Os::ProductZub4};
    int m_memory = -1;
};

TEST_F(Zub4BacklightTest, StartUpSetsTheSideFrequenciesAndTheCentreLevel)
{
    // Set before construction, because the constructor changes only its own field and the bits
    // around it must be seen to survive. 0xA00FFFFF has an empty field and 0xFFFFFFFF a full one,
    // so both setting and clearing of field bits are covered.
    Poke(Zub4Backlight::LeftBaseA + Frequency, 0xA00FFFFF);
    Poke(Zub4Backlight::RightBaseA + Frequency, 0xFFFFFFFF);
    Poke(Zub4Backlight::RightBaseB + Frequency, 0x12345678);
    Poke(Zub4Backlight::CenterBaseA + Frequency, 0x05555555);
    Poke(Zub4Backlight::CenterBaseA + Level, 0xABCD12FE);

    Zub4Backlight backlight;
    // Bits 20-27 take 0x2B; every other bit keeps what it held.
    EXPECT_EQ(Peek(Zub4Backlight::LeftBaseA + Frequency), 0xA2BFFFFFu);
    EXPECT_EQ(Peek(Zub4Backlight::LeftBaseB + Frequency), 0x02B00000u);
    EXPECT_EQ(Peek(Zub4Backlight::RightBaseA + Frequency), 0xF2BFFFFFu);
    EXPECT_EQ(Peek(Zub4Backlight::RightBaseB + Frequency), 0x12B45678u);
    // Start-up sets no frequency for the centre screen, so both of its registers keep their
    // values.
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseA + Frequency), 0x05555555u);
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseB + Frequency), 0u);
    // The centre screen starts at full: duty 127, enabled.
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseA + Level), 0xABCD7FFFu);
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseB + Level), 0x7F01u);
    // The constructor leaves the side levels alone; one register from each side stands for the
    // four.
    EXPECT_EQ(Peek(Zub4Backlight::LeftBaseA + Level), 0u);
    EXPECT_EQ(Peek(Zub4Backlight::RightBaseB + Level), 0u);

    EXPECT_EQ(backlight.GetLeftBacklightFrequency(), 0x02B00000u);
    EXPECT_EQ(backlight.GetRightBacklightFrequency(), 0x02B00000u);
    // The getter masks without shifting: 0x05555555 gives 0x05500000.
    EXPECT_EQ(backlight.GetCenterBacklightFrequency(), 0x05500000u);
}

TEST_F(Zub4BacklightTest, LampVariableDecidesWhetherTheSideFrequenciesAreSet)
{
    struct Case {
        char const* value;
        std::uint32_t frequency;
    };
    Case const cases[] = {{nullptr, 0x02B00000}, {"0", 0x02B00000}, {"0x1", 0x02B00000}, {"1", 0}, {"", 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The file outlives each case's backlight, so the frequency written by the case before
        // must be cleared.
        Poke(Zub4Backlight::LeftBaseA + Frequency, 0);
        Poke(Zub4Backlight::RightBaseB + Frequency, 0);
        // Must precede the backlight, which reads the variable only while it is constructed.
        ScopedEnv ccfl("GUT_CCFL_BACKLIGHT", c.value);
        Zub4Backlight backlight;
        EXPECT_EQ(Peek(Zub4Backlight::LeftBaseA + Frequency), c.frequency);
        EXPECT_EQ(Peek(Zub4Backlight::RightBaseB + Frequency), c.frequency);
        EXPECT_EQ(backlight.GetLeftBacklightFrequency(), c.frequency);
    }
}

TEST_F(Zub4BacklightTest, LevelsGoToBothBasesOfTheScreen)
{
    struct Case {
        char const* screen;
        // A pointer to the setter lets one loop cover the three screens.
        bool (Zub4Backlight::*set)(uires16);
        std::uint32_t baseA;
        std::uint32_t baseB;
        uires16 level;
        std::uint32_t duty;
    };
    constexpr uires16 Full = AbstractBacklight::FullScale;
    // Twice full scale works out as 510, or 0x1FE; shifted by 8 without the limit it would reach
    // bit 16. The centre's half level is 68 percent, 173.4, cut to 173.
    Case const cases[] = {
        {"left", &Zub4Backlight::SetLeftBacklight, Zub4Backlight::LeftBaseA, Zub4Backlight::LeftBaseB, 0, 0},
        {"left", &Zub4Backlight::SetLeftBacklight, Zub4Backlight::LeftBaseA, Zub4Backlight::LeftBaseB, Full / 2, 127},
        {"left", &Zub4Backlight::SetLeftBacklight, Zub4Backlight::LeftBaseA, Zub4Backlight::LeftBaseB, Full, 255},
        // Beyond full scale the duty stops at 255 and the other bits stay.
        {"left", &Zub4Backlight::SetLeftBacklight, Zub4Backlight::LeftBaseA, Zub4Backlight::LeftBaseB, 2 * Full, 255},
        {"right", &Zub4Backlight::SetRightBacklight, Zub4Backlight::RightBaseA, Zub4Backlight::RightBaseB, 0, 0},
        {"right", &Zub4Backlight::SetRightBacklight, Zub4Backlight::RightBaseA, Zub4Backlight::RightBaseB, Full / 2,
         127},
        {"right", &Zub4Backlight::SetRightBacklight, Zub4Backlight::RightBaseA, Zub4Backlight::RightBaseB, Full, 255},
        // The centre runs the other way, over 216 to 127.
        {"centre", &Zub4Backlight::SetCenterBacklight, Zub4Backlight::CenterBaseA, Zub4Backlight::CenterBaseB, 0, 216},
        {"centre", &Zub4Backlight::SetCenterBacklight, Zub4Backlight::CenterBaseA, Zub4Backlight::CenterBaseB, Full / 2,
         173},
        {"centre", &Zub4Backlight::SetCenterBacklight, Zub4Backlight::CenterBaseA, Zub4Backlight::CenterBaseB, Full,
         127},
    };
    Zub4Backlight backlight;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + std::to_string(c.level));
        // Base A starts with an old duty of 0x12, the enable bit clear and its other bits mixed,
        // base B with nothing, so a replaced duty, a set enable bit and kept neighbours all show.
        Poke(c.baseA + Level, 0xABCD12FE);
        Poke(c.baseB + Level, 0);
        EXPECT_TRUE((backlight.*c.set)(c.level));
        // The shift binds before the |. For the centre at 0, duty 216 is 0xD8 and the register
        // must read 0xABCDD8FF.
        EXPECT_EQ(Peek(c.baseA + Level), 0xABCD00FFu | c.duty << 8);
        EXPECT_EQ(Peek(c.baseB + Level), 0x0001u | c.duty << 8);
    }
}

TEST_F(Zub4BacklightTest, FrequencyFieldIsWrittenAndReadInPlace)
{
    Zub4Backlight backlight;
    // Written after start-up, with bits on both sides of an empty field.
    Poke(Zub4Backlight::CenterBaseA + Frequency, 0xF00000AB);
    EXPECT_TRUE(backlight.SetCenterBacklightFrequency(0x01200000));
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseA + Frequency), 0xF12000ABu);
    EXPECT_EQ(Peek(Zub4Backlight::CenterBaseB + Frequency), 0x01200000u);
    EXPECT_EQ(backlight.GetCenterBacklightFrequency(), 0x01200000u);

    // Bits outside the field are the register's own, whatever the caller passes.
    Poke(Zub4Backlight::RightBaseA + Frequency, 0x12345678);
    EXPECT_TRUE(backlight.SetRightBacklightFrequency(0xFFFFFFFF));
    // The field fills with ones while the 1 above it and 0x45678 below it stay.
    EXPECT_EQ(Peek(Zub4Backlight::RightBaseA + Frequency), 0x1FF45678u);
    EXPECT_EQ(backlight.GetRightBacklightFrequency(), 0x0FF00000u);

    // Null and InvalidReg are both refused before the pointer is read, so these calls touch no
    // memory.
    EXPECT_FALSE(backlight.SetBacklight(nullptr, 0));
    EXPECT_FALSE(backlight.SetBacklight(Zub4Backlight::InvalidReg, 0));
    EXPECT_FALSE(backlight.SetBacklightFrequency(Zub4Backlight::InvalidReg, 0));
    EXPECT_EQ(backlight.GetBacklightFrequency(Zub4Backlight::InvalidReg), 0u);
}

TEST_F(Zub4BacklightTest, OtherProductTypesNeverOpenOrWriteTheMemoryDevice)
{
    // The rack console has the registers too.
    {
        ScopedProductType type(Os::ProductCorvel4);
        Zub4Backlight backlight;
        EXPECT_TRUE(backlight.SetLeftBacklight(AbstractBacklight::FullScale));
        EXPECT_EQ(Peek(Zub4Backlight::LeftBaseB + Level), 0xFF01u);
    }
    // Cutting the file to nothing and growing it again drops the blocks the rack console's writes
    // took, so Untouched judges only the types that follow. The inner scope has ended by now, so
    // no mapping is still in use over the removed part.
    ASSERT_EQ(ftruncate(m_memory, 0), 0);
    ASSERT_EQ(ftruncate(m_memory, off_t{1} << 32), 0);

    Os::QorProductType const others[] = {Os::ProductRx5200,   Os::ProductZubPC,    Os::ProductBrannock4,
                                         Os::ProductVelden4,  Os::ProductQuenby4,  Os::ProductQuenby4N,
                                         Os::ProductQuenby4S, Os::ProductQuenby4X, Os::ProductBrannock4B};
    // Counted before the first object exists, so a memory device opened by a constructor would
    // raise the number inside the loop.
    int const descriptors = OpenDescriptors();
    for (Os::QorProductType type : others) {
        SCOPED_TRACE(static_cast<int>(type));
        ScopedProductType stand_in(type);
        Zub4Backlight backlight;
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_FALSE(backlight.SetLeftBacklight(AbstractBacklight::FullScale));
        EXPECT_FALSE(backlight.SetRightBacklight(AbstractBacklight::FullScale));
        EXPECT_FALSE(backlight.SetCenterBacklight(AbstractBacklight::FullScale));
        EXPECT_FALSE(backlight.SetLeftBacklightFrequency(0x02B00000));
        EXPECT_EQ(backlight.GetLeftBacklightFrequency(), 0u);
        EXPECT_EQ(backlight.GetCenterBacklightFrequency(), 0u);
    }
    EXPECT_TRUE(Untouched());
}

TEST_F(Zub4BacklightTest, MissingMemoryDeviceLeavesEveryRegisterUnmapped)
{
    ASSERT_EQ(unlink((m_root / "dev/mem").c_str()), 0);
    // The fixture's own descriptor stays open after the unlink and is in both counts.
    int const descriptors = OpenDescriptors();
    {
        Zub4Backlight backlight;
        EXPECT_FALSE(backlight.SetLeftBacklight(0));
        EXPECT_FALSE(backlight.SetCenterBacklight(0));
        EXPECT_EQ(backlight.GetRightBacklightFrequency(), 0u);
    }
    // Checked after the destructor has run on an object that opened and mapped nothing.
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(Zub4BacklightTest, RegisterWritesAreLoggedAtDebugWithTheirAddress)
{
    // Constructed before the recorder, so its start-up writes are not among the texts. Those
    // writes also create the log context that the mask below names.
    Zub4Backlight backlight;
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask debug("Zub4Backlight.Set", Os::Log::All);
    backlight.SetLeftBacklightFrequency(0x02B00000);
    backlight.SetRightBacklight(AbstractBacklight::FullScale / 2);

    std::vector<std::string> const texts = recorder->Texts();
    // Each setter writes two registers, base B and then base A: two frequency messages, then two
    // level messages.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Setting back light, frequency 2b00000");
    // The frequency message has no address, and start-up gave both registers the same contents, so
    // the texts are equal.
    EXPECT_EQ(texts[1], texts[0]);
    // The mapped address at full pointer width, then the register's new value.
    std::string const prefix = "Setting backlight of register address ";
    for (std::string const& text : {texts[2], texts[3]}) {
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
        std::size_t const to = text.find(" to ");
        ASSERT_NE(to, std::string::npos) << text;
        std::uintptr_t const address = std::stoull(text.substr(prefix.size(), to - prefix.size()), nullptr, 16);
        // The virtual address differs from run to run, but mapping whole pages keeps the offset
        // within the page, 0xAFC.
        EXPECT_EQ(address % 4096, Level % 4096);
        // The right level registers held 0, so half level leaves just duty 0x7F and the enable
        // bit.
        EXPECT_EQ(text.substr(to), " to 7f01");
    }
}

} // namespace
