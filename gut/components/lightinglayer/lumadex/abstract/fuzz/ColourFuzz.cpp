// The stored forms of the colour calibration as fixture files hold them: the
// first byte picks the type (the capture's data, the lookup grid, the
// capture, the matcher and the two file objects, whose members own them
// through pointers), the second the archive version (0 for none: the packed
// forms from version 5, the generic class forms below it), the rest is its
// plain binary form. Whatever reads whole writes back a form that reads whole
// as the same bytes again.

#include "lightinglayer/lumadex/abstract/colourcapture.h"
#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/abstract/colourmatcherlookup.h"
#include "testsupport/fuzz/PlainForms.h"

#include <memory>
#include <string>

namespace {

using testsupport::fuzz::PlainForms;

xtti::type_code const colourCodes[] = {391, 398, 392, 401, 845, 848};
PlainForms const forms(colourCodes, PlainForms::Versions::picked);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::CMYColourCaptureData data;
    data.satPosition[3] = 0x666666;
    data.whitePoint = {0x333333, 0x7851EB};
    data.reading[9][5][7] = {0x400000, 0x200000};
    Lumadex::CMYColourMatcherLookup grid(nullptr, Lumadex::Lookup64);
    grid.lookupData[30][4] = Lumadex::CMYCompact(0x800000, 0x400000, 0);
    grid.isValid = true;
    Lumadex::CMYColourCapture capture;
    capture.capData = data;
    capture.phase = 2;
    Lumadex::CMYColourCaptureFile captureFile;
    captureFile.fixtureType = L"Spot 575";
    captureFile.pColCap = std::make_unique<Lumadex::CMYColourCapture>(capture);
    Lumadex::CMYColourMatcher matcher;
    matcher.pLookup = std::make_unique<Lumadex::CMYColourMatcherLookup>(grid);
    matcher.pCapData = std::make_unique<Lumadex::CMYColourCaptureData>(data);
    Lumadex::CMYColourMatcherFile matcherFile;
    matcherFile.pColMat = std::make_unique<Lumadex::CMYColourMatcher>(matcher);
    for (std::uint8_t version : {0, 4, 5}) {
        std::string const v = "-v" + std::to_string(version);
        forms.AddSeed(seeds, "capturedata" + v, data, version);
        forms.AddSeed(seeds, "grid" + v, grid, version);
        forms.AddSeed(seeds, "capture" + v, capture, version);
        forms.AddSeed(seeds, "matcher" + v, matcher, version);
        forms.AddSeed(seeds, "capturefile" + v, captureFile, version);
        forms.AddSeed(seeds, "matcherfile" + v, matcherFile, version);
    }
}
