#pragma once

#include "lightinglayer/lumadex/abstract/colourcapture.h"
#include "lightinglayer/lumadex/abstract/colourmatcherlookup.h"
#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/ptr.h"

#include <memory>

namespace Lumadex {

// The kinds of colour matcher a fixture type may have.
enum ColourMatcherType : std::int32_t {
    ColourMatcherType_None = 0,
    ColourMatcherType_Cmy = 1,
};

// The colour mixing of a fixture type, held by its body. Only its derived
// matchers are made; it stores nothing of its own.
class ColourMatcher {
public:
    static constexpr xtti::type_code TypeCode = 260;
    static xtti::member_map const member_list;

    explicit ColourMatcher(ColourMatcherType k = ColourMatcherType_None) : kind(k) {}
    virtual ~ColourMatcher() = default;
    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }

    ColourMatcherType kind;
};

// Converts between a wanted colour and the CMY setting of one calibrated
// fixture type, interpolating over its measured readings. Copies are deep:
// a copy-on-write of the owning object keeps the committed matcher whole.
class CMYColourMatcher : public ColourMatcher {
public:
    static constexpr xtti::type_code TypeCode = 401;
    static xtti::member_map const member_list;
    // GetPos's mark of a quadratic without one root.
    static constexpr int NoRoot = 0x0D0D0D0D;

    CMYColourMatcher() : ColourMatcher(ColourMatcherType_Cmy) {}
    CMYColourMatcher(CMYColourMatcher const& other);
    CMYColourMatcher& operator=(CMYColourMatcher const& other);
    CMYColourMatcher(CMYColourMatcher&& other) noexcept;
    CMYColourMatcher& operator=(CMYColourMatcher&& other) noexcept;
    ~CMYColourMatcher() override;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Takes a copy of the capture's calibration; a grid of the previous one
    // goes, so a new grid can be built.
    bool Init(CMYColourCapture const& capture);

    UV CMYtoUV(CMY const& cmy) const;
    XfHS CMYtoXfHS(CMY const& cmy) const;
    CMY UVtoCMY(UV const& colour) const;
    CMY SlowUVtoCMY(UV const& colour) const;
    CMY XfHStoCMY(XfHS const& hs) const;
    CMY GetCMY(int level, int side, int step) const;

    static bool Intersect(UV const& p, UV const& q, UV const& x);
    static bool InPoly(UV const& a, UV const& b, UV const& c, UV const& d, UV const& x);
    static UV GetPos(UV const& a, UV const& b, UV const& c, UV const& d, UV const& x);
    static int SolveQuadratic(int a, int b, int c);

    // One grid point per call; true while more calls are needed.
    bool CreateLookup(LookupSize size, int& percent);

    std::unique_ptr<CMYColourMatcherLookup> pLookup;
    std::unique_ptr<CMYColourCaptureData> pCapData;

private:
    enum Creation {
        NotCreating,
        Creating,
        Created
    };

    UV Reading(int level, int side, int step) const;
    CMY OuterRing(UV const& colour) const;
    CMY NearestOuterSetting(UV const& colour) const;

    std::unique_ptr<CMYColourMatcherLookup> m_building;
    Creation m_creation = NotCreating;
};

// A matcher as the show stores it.
class CMYColourMatcherFile : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 848;
    static xtti::member_map const member_list;

    CMYColourMatcherFile() = default;
    // A deep copy: the matcher is copied, a null one stays null.
    CMYColourMatcherFile(CMYColourMatcherFile const& other);
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    std::unique_ptr<CMYColourMatcher> pColMat;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ColourMatcherType);
XTTI_DECLARE(Lumadex::ColourMatcher);
XTTI_DECLARE(qor::ptr<Lumadex::ColourMatcher>);
XTTI_DECLARE(Lumadex::CMYColourMatcher);
XTTI_DECLARE(std::unique_ptr<Lumadex::CMYColourMatcherLookup>);
XTTI_DECLARE(std::unique_ptr<Lumadex::CMYColourCaptureData>);
XTTI_DECLARE(std::unique_ptr<Lumadex::CMYColourMatcher>);
XTTI_DECLARE(Lumadex::CMYColourMatcherFile);

void ColourMatcherLinkControl();
