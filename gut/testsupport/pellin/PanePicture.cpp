/*
 * Turns a pane's grey levels into an image, writes it as a PNG or holds it against a stored one.
 * Writing and comparing share one conversion, so a reference made in update mode matches the pane
 * it came from. The comparison works in levels, not raw greys, and stops at the first difference.
 */
#include "testsupport/pellin/PanePicture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

namespace {

// Spreads levels 0 to 3 over a byte: 255, 170, 85, 0.
constexpr int LevelStep = 85;

// Pane coordinates are shifted by the rectangle's top left, so the image starts at (0, 0) wherever
// the pane lies.
QImage PaneImage(PegBuffer const& pane)
{
    PegRect const rect = pane.Rect();
    QImage image(rect.Width(), rect.Height(), QImage::Format_Grayscale8);
    for (int y = 0; y < rect.Height(); ++y)
        for (int x = 0; x < rect.Width(); ++x)
            image.scanLine(y)[x] = static_cast<uchar>(255 - LevelStep * pane.Pixel(rect.wLeft + x, rect.wTop + y));
    return image;
}

} // namespace

std::vector<std::uint8_t> PaneLevels(PegBuffer const& pane)
{
    PegRect const rect = pane.Rect();
    std::vector<std::uint8_t> levels;
    for (int y = rect.wTop; y <= rect.wBottom; ++y)
        for (int x = rect.wLeft; x <= rect.wRight; ++x)
            levels.push_back(pane.Pixel(x, y));
    return levels;
}

bool WritePanePng(PegBuffer const& pane, std::string const& path)
{
    return PaneImage(pane).save(QString::fromStdString(path), "PNG");
}

void ExpectPaneMatchesReference(PegBuffer const& pane, std::string const& name)
{
    ExpectPaneMatchesReference(pane, "screen", name);
}

void ExpectPaneMatchesReference(PegBuffer const& pane, std::string const& folder, std::string const& name)
{
    std::string const reference =
        (std::filesystem::path(GUT_PELLIN_SOURCE) / folder / "tests" / "references" / (name + ".png")).string();
    // Returns before any comparison, so the reference need not exist yet.
    if (std::getenv("GUT_UPDATE_PANE_REFERENCES")) {
        ASSERT_TRUE(WritePanePng(pane, reference)) << reference;
        return;
    }
    std::string const actual = (std::filesystem::temp_directory_path() / (name + ".actual.png")).string();
    QImage expected;
    ASSERT_TRUE(expected.load(QString::fromStdString(reference), "PNG")) << "no reference picture " << reference;
    // The loop below reads one byte per pixel, which other PNG formats would not give.
    expected = expected.convertToFormat(QImage::Format_Grayscale8);
    QImage const image = PaneImage(pane);
    // Equal sizes keep the reads of both images in bounds.
    ASSERT_EQ(expected.size(), image.size()) << reference;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Rounds to the nearest level: a grey of 175 gives (80 + 42) / 85 = 1, not 0.
            int const want = (255 - expected.scanLine(y)[x] + LevelStep / 2) / LevelStep;
            int const got = (255 - image.scanLine(y)[x]) / LevelStep;
            if (want != got) {
                WritePanePng(pane, actual);
                FAIL() << name << ": pixel (" << x << ", " << y << ") is level " << got << ", the reference has "
                       << want << "; the pane is written to " << actual;
            }
        }
    }
}

} // namespace testsupport
