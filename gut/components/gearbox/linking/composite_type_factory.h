/*
 * Spells out the built-in table of media-server models: a manufacturer, the fixture type names
 * that make up one server, and a protocol. Each accessor keeps its entry in a function-local
 * static and returns a reference to it, while Table() copies the rows in a fixed order. The
 * grouping decides what CompositeFixtureSelector joins, since a run stays open while the row that
 * opened it lists the next fixture's type name. Where rows share a name, the earlier one in
 * Table() opens the run.
 */
#pragma once

#include "gearbox/entity/fixture_entity.h"
#include "gearbox/linking/composite_type.h"

#include <cstddef>
#include <vector>

namespace GearBox {

// The media-server models the system knows, one method a row. Each entry
// is made on its method's first call, from any thread, and never changes;
// callers copy it or read it. The names stand byte for byte as the fixture
// libraries spell them, case and spacing included.
class CompositeTypeFactory {
public:
    // Has to equal the number of entries in Table(); a row added or removed there changes this
    // number too.
    static constexpr std::size_t RowCount = 49;

    // Every member is static, so there is never an object to make.
    CompositeTypeFactory() = delete;

    // The last name is also in GetQL3 and GetQLV2. This row comes first, so a run that begins with
    // that type is held to this one, and a Global of GetQL3 after it starts a second run.
    static CompositeType const& GetQL2()
    {
        static CompositeType const type("Tal Vane", {"QL-2 Global", "QL-2 Graphic", "QL-2 Motion", "QLV Motion"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The shared Motion name cannot open a run for this row, but it keeps one going: Global,
    // Graphic and then that Motion give one server of three parts.
    static CompositeType const& GetQL3()
    {
        static CompositeType const type("Tal Vane", {"QL-3 Global", "QL-3 Graphic", "QL-3 Motion", "QLV Motion"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Shares Motion with the two rows before it, and Global and Layer with GetQLHD. A run that
    // begins with the shared Global is held to this row, so a dotted HD layer next to it begins
    // another.
    static CompositeType const& GetQLV2()
    {
        static CompositeType const type("Tal Vane",
                                        {"QL v2 Global", "QL v2 Graphic", "QL v2 Layer", "QL v2 Motion", "QLV Motion"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Opened by one of its own names, a run goes on over the v2 Layer although GetQLV2 lists that
    // name earlier, because the open run's row is tested and not the type's first row.
    static CompositeType const& GetQLHD()
    {
        // The first two names differ by a dot against a space. Both are needed, as neither
        // spelling matches the other.
        static CompositeType const type("Tal Vane",
                                        {"QL.HD Global", "QL HD Global", "QL v1 Global", "QL v2 Global",
                                         "QL.HD Graphic", "QL.HD Motion", "QL.HD Layer", "QL v1 Layer", "QL v2 Layer"},
                                        FixtureEntity::Citp);
        return type;
    }
    // A row says which types belong together, not how many or in what order: one HD Global and 15
    // HD Layers give a run of 16 parts, and so do the Layers put first.
    static CompositeType const& GetPyloHD()
    {
        static CompositeType const type("Tal Vane",
                                        {"Pylo HD Global", "Pylo v1 Global", "Pylo v2 Global", "Pylo HD Graphic",
                                         "Pylo HD Layer", "Pylo v1 Layer", "Pylo v2 Layer"},
                                        FixtureEntity::Citp);
        return type;
    }
    // No other row lists either name, so the place of this row in Table() has no effect on what it
    // finds.
    static CompositeType const& GetPandorasBoxV2()
    {
        static CompositeType const type("Coolux", {"Pandoras Box v2 layer", "Pandoras Box v2 cam se"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The two camera names are separate entries because whole names are compared; the shorter does
    // not cover the longer.
    static CompositeType const& GetPandorasBoxV3()
    {
        static CompositeType const type("Coolux",
                                        {"Pandoras Box v3 graphic layer", "Pandoras Box v3 video layer",
                                         "Pandoras Box v3 se camera layer", "Pandoras Box v3 camera layer"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Holds v3.5 apart from GetPandorasBoxV3: a v3 video layer followed by a v3.5 one gives two
    // servers.
    static CompositeType const& GetPandorasBoxV35()
    {
        static CompositeType const type("Coolux",
                                        {"Pandoras Box v3.5 graphic layer", "Pandoras Box v3.5 video layer",
                                         "Pandoras Box v3.5 camera upgrade layer", "Pandoras Box v3.5 camera layer"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The plain edition alone. The PRO and Server editions have rows of their own, so one of them
    // patched next to these closes the run.
    static CompositeType const& GetPandorasBoxV4()
    {
        static CompositeType const type("Coolux",
                                        {"Pandoras Box v4 graphic layer", "Pandoras Box v4 video layer",
                                         "Pandoras Box v4 camera layer", "Pandoras Box v4 timeline"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The capitals in PRO count: GetPandorasBoxV5 writes its pro names in lower case, and
    // HasTypeName tells the two apart.
    static CompositeType const& GetPandorasBoxV4Pro()
    {
        static CompositeType const type(
            "Coolux", {"Pandoras Box v4 PRO graphic", "Pandoras Box v4 PRO video", "Pandoras Box v4 PRO camera"},
            FixtureEntity::Citp);
        return type;
    }
    // These names stop after graphic, video or camera, with no closing word layer as in
    // GetPandorasBoxV4; adding it would make them different names.
    static CompositeType const& GetPandorasBoxV4Server()
    {
        static CompositeType const type(
            "Coolux",
            {"Pandoras Box v4 Server graphic", "Pandoras Box v4 Server video", "Pandoras Box v4 Server camera"},
            FixtureEntity::Citp);
        return type;
    }
    // Has no timeline entry. A v4 timeline between two of these layers belongs to GetPandorasBoxV4
    // and leaves three runs of one part each.
    static CompositeType const& GetPandorasBoxV41()
    {
        static CompositeType const type(
            "Coolux",
            {"Pandoras Box v4.1 graphic layer", "Pandoras Box v4.1 video layer", "Pandoras Box v4.1 camera layer"},
            FixtureEntity::Citp);
        return type;
    }
    // The std, server, lt and pro editions share this row, 13 names in all, so neighbours of
    // different editions form one server, which the v4 rows do not allow.
    static CompositeType const& GetPandorasBoxV5()
    {
        // The channel count is part of the text and is not read as a number here; a type whose
        // name said 39ch instead of 38ch would not be listed.
        static CompositeType const type(
            "Coolux",
            {"Pandoras Box v5 std graphic 38ch", "Pandoras Box v5 std output 38ch", "Pandoras Box v5 std video 44ch",
             "Pandoras Box v5 server graphic 91ch", "Pandoras Box v5 server output 124ch",
             "Pandoras Box v5 server video 97ch", "Pandoras Box v5 server video effects 97ch",
             "Pandoras Box v5 lt graphic 20ch", "Pandoras Box v5 lt output 4ch", "Pandoras Box v5 lt video 26ch",
             "Pandoras Box v5 pro graphic 56ch", "Pandoras Box v5 pro output 76ch", "Pandoras Box v5 pro video 62ch"},
            FixtureEntity::Citp);
        return type;
    }
    // Layer and master are listed in plain and Preset form, so a server patched with a mix of both
    // stays in one run.
    static CompositeType const& GetGreenHippoV2()
    {
        static CompositeType const type("Green Hippo",
                                        {"Hippotizer v2 layer", "Hippotizer v2 master", "Hippotizer v2 pixel mapper",
                                         "Hippotizer v2 Preset layer", "Hippotizer v2 Preset master"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Sub-master with its hyphen is this version's wording; the v3.1 and v3.2 rows say pan master,
    // and the spellings are not interchangeable.
    static CompositeType const& GetGreenHippoV3()
    {
        static CompositeType const type(
            "Green Hippo",
            {"Hippotizer v3 layer", "Hippotizer v3 master", "Hippotizer v3 pan sub-master", "Hippotizer v3 timeline"},
            FixtureEntity::Citp);
        return type;
    }
    // The pan master name is the beginning of the mask's name. Both are listed, since a matching
    // beginning is not a match.
    static CompositeType const& GetGreenHippoV31()
    {
        static CompositeType const type("Green Hippo",
                                        {"Hippotizer v3.1 layer", "Hippotizer v3.1 master",
                                         "Hippotizer v3.1 pan master", "Hippotizer v3.1 pan master mask"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The same four endings as GetGreenHippoV31 under another version number; an entry added to
    // one list does not reach the other.
    static CompositeType const& GetGreenHippoV32()
    {
        static CompositeType const type("Green Hippo",
                                        {"Hippotizer v3.2 layer", "Hippotizer v3.2 master",
                                         "Hippotizer v3.2 pan master", "Hippotizer v3.2 pan master mask"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Versions 4 and 4.2 are joined here with three names each, so neighbours of both stay one
    // server, unlike v3.1 and v3.2.
    static CompositeType const& GetGreenHippoV4()
    {
        static CompositeType const type("Green Hippo",
                                        {"Hippotizer v4 layer", "Hippotizer v4 mix", "Hippotizer v4 viewport",
                                         "Hippotizer v4.2 layer", "Hippotizer v4.2 mix", "Hippotizer v4.2 viewport"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The full-size names without a version. Mini and tiny have rows of their own, so either of
    // them after a full layer ends the run.
    static CompositeType const& GetArkaosMediaMaster()
    {
        static CompositeType const type("Arkaos", {"Media Master full layer", "Media Master full master"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Full, mini and tiny stand together for this version, so a full layer followed by a mini
    // layer remains one server.
    static CompositeType const& GetArkaosMediaMasterV10()
    {
        static CompositeType const type("Arkaos",
                                        {"Media Master v1.0 full layer", "Media Master v1.0 full layer extended",
                                         "Media Master v1.0 mini layer", "Media Master v1.0 tiny layer",
                                         "Media Master v1.0 full master", "Media Master v1.0 mini master"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Lists no mini type. A v1.0 mini layer among these belongs to GetArkaosMediaMasterV10 and
    // cuts the run.
    static CompositeType const& GetArkaosMediaMasterV11()
    {
        static CompositeType const type("Arkaos",
                                        {"Media Master v1.1 full layer", "Media Master v1.1 tiny layer",
                                         "Media Master v1.1 full layer extended", "Media Master v1.1 full master"},
                                        FixtureEntity::Citp);
        return type;
    }
    // With a single name, a run is simply neighbours of that type: three in a row give one server
    // of three parts.
    static CompositeType const& GetArkaosMediaMasterMini()
    {
        static CompositeType const type("Arkaos", {"Media Master mini"}, FixtureEntity::Citp);
        return type;
    }
    // Kept apart from GetArkaosMediaMasterMini, so mini, mini, tiny gives two servers, one of two
    // parts and one of one.
    static CompositeType const& GetArkaosMediaMasterTiny()
    {
        static CompositeType const type("Arkaos", {"Media Master tiny"}, FixtureEntity::Citp);
        return type;
    }
    // This row and GetKestrineV4 carry FixtureEntity::Kestrine; the others carry
    // FixtureEntity::Citp. The code travels with the copies that Table() makes.
    static CompositeType const& GetKestrineV3()
    {
        static CompositeType const type("Kestrine", {"Kestrine v3"}, FixtureEntity::Kestrine);
        return type;
    }
    // The bare first name does not stand for the 13 longer ones. A further kind of v4 fixture
    // needs an entry here, or it ends the run it is patched in.
    static CompositeType const& GetKestrineV4()
    {
        static CompositeType const type("Kestrine",
                                        {"Kestrine v4", "Kestrine v4 Curve Point", "Kestrine v4 Curve Point 24ch",
                                         "Kestrine v4 Mix Colour Fx", "Kestrine v4 Mix Layer", "Kestrine v4 Mix Point",
                                         "Kestrine v4 Mix Shape", "Kestrine v4 Mix Type", "Kestrine v4 Preset Trigger",
                                         "Kestrine v4 RS232", "Kestrine v4 RS422", "Kestrine v4 Shape B",
                                         "Kestrine v4 Switch Layer", "Kestrine v4 Volume"},
                                        FixtureEntity::Kestrine);
        return type;
    }
    // The names without a version; GetMboxStudioV38 and GetMboxStudioV4 hold the versioned
    // spellings, and fixtures of different versions do not join.
    static CompositeType const& GetMboxStudio()
    {
        static CompositeType const type("PRG", {"Mbox Studio Master", "Mbox Studio Layer", "Mbox Studio Shutter"},
                                        FixtureEntity::Citp);
        return type;
    }
    // No master or layer is listed, so any of these seven kinds can be the first part of a server.
    static CompositeType const& GetMboxExtreme()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Extreme Ambient Light", "Mbox Extreme Camera", "Mbox Extreme Keystone",
                                         "Mbox Extreme Object", "Mbox Extreme Shutter", "Mbox Extreme Spotlight",
                                         "Mbox Extreme Texture"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Object is split into Object 3D and Object Base here and Texture is gone, so a Texture of
    // GetMboxExtreme among these closes the run.
    static CompositeType const& GetMboxExtremeV2()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Extreme v2 Ambient Light", "Mbox Extreme v2 Camera",
                                         "Mbox Extreme v2 Keystone", "Mbox Extreme v2 Object 3D",
                                         "Mbox Extreme v2 Object Base", "Mbox Extreme v2 Shutter",
                                         "Mbox Extreme v2 Spotlight"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Differs from GetMboxExtremeV2 in the version digit alone, which is enough to keep the two
    // versions in separate servers.
    static CompositeType const& GetMboxExtremeV3()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Extreme v3 Ambient Light", "Mbox Extreme v3 Camera",
                                         "Mbox Extreme v3 Keystone", "Mbox Extreme v3 Object 3D",
                                         "Mbox Extreme v3 Object Base", "Mbox Extreme v3 Shutter",
                                         "Mbox Extreme v3 Spotlight"},
                                        FixtureEntity::Citp);
        return type;
    }
    // GetMboxStudioV38 lists the same four kinds; the model word in the name is what keeps the two
    // apart at one version.
    static CompositeType const& GetMboxMiniV38()
    {
        static CompositeType const type(
            "PRG",
            {"Mbox Mini v3.8 Master", "Mbox Mini v3.8 Layer", "Mbox Mini v3.8 Shutter", "Mbox Mini v3.8 Keystone"},
            FixtureEntity::Citp);
        return type;
    }
    // Adds Ambient Light and Spotlight to the kinds of GetMboxMiniV38, but not the Texture and
    // Object of the Designer rows.
    static CompositeType const& GetMboxStudioV38()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Studio v3.8 Master", "Mbox Studio v3.8 Layer",
                                         "Mbox Studio v3.8 Shutter", "Mbox Studio v3.8 Keystone",
                                         "Mbox Studio v3.8 Ambient Light", "Mbox Studio v3.8 Spotlight"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The rows go from v3.6 straight to v3.8 for this model; a v3.7 name is listed by none and
    // would end a run.
    static CompositeType const& GetMboxDesignerV36()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.6 Master", "Mbox Designer v3.6 Layer",
                                         "Mbox Designer v3.6 Texture", "Mbox Designer v3.6 Shutter",
                                         "Mbox Designer v3.6 Keystone", "Mbox Designer v3.6 Object",
                                         "Mbox Designer v3.6 Ambient Light", "Mbox Designer v3.6 Spotlight"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxDesignerV38()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.8 Master", "Mbox Designer v3.8 Layer",
                                         "Mbox Designer v3.8 Texture", "Mbox Designer v3.8 Shutter",
                                         "Mbox Designer v3.8 Keystone", "Mbox Designer v3.8 Object",
                                         "Mbox Designer v3.8 Ambient Light", "Mbox Designer v3.8 Spotlight"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Timecode comes in with this version and stays in the Mini rows up to v3.12.
    static CompositeType const& GetMboxMiniV39()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Mini v3.9 Master", "Mbox Mini v3.9 Layer", "Mbox Mini v3.9 Shutter",
                                         "Mbox Mini v3.9 Keystone", "Mbox Mini v3.9 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Still eight names, as in GetMboxDesignerV38, but with Timecode and without Layer. Copying
    // the older list with a new number would therefore give a different set.
    static CompositeType const& GetMboxDesignerV39()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.9 Master", "Mbox Designer v3.9 Texture",
                                         "Mbox Designer v3.9 Keystone", "Mbox Designer v3.9 Object",
                                         "Mbox Designer v3.9 Ambient Light", "Mbox Designer v3.9 Shutter",
                                         "Mbox Designer v3.9 Spotlight", "Mbox Designer v3.9 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    // The version is plain text: v3.10 is neither v3.1 nor ordered by value, and it follows v3.9
    // only by its place in Table().
    static CompositeType const& GetMboxMiniV310()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Mini v3.10 Master", "Mbox Mini v3.10 Layer", "Mbox Mini v3.10 Shutter",
                                         "Mbox Mini v3.10 Keystone", "Mbox Mini v3.10 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxDesignerV310()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.10 Master", "Mbox Designer v3.10 Texture",
                                         "Mbox Designer v3.10 Keystone", "Mbox Designer v3.10 Object",
                                         "Mbox Designer v3.10 Ambient Light", "Mbox Designer v3.10 Shutter",
                                         "Mbox Designer v3.10 Spotlight", "Mbox Designer v3.10 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxMiniV311()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Mini v3.11 Master", "Mbox Mini v3.11 Layer", "Mbox Mini v3.11 Shutter",
                                         "Mbox Mini v3.11 Keystone", "Mbox Mini v3.11 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Like the v3.9 and v3.10 Designer rows, lists Texture but no Layer; a Layer belongs to the
    // Mini row of this version.
    static CompositeType const& GetMboxDesignerV311()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.11 Master", "Mbox Designer v3.11 Texture",
                                         "Mbox Designer v3.11 Keystone", "Mbox Designer v3.11 Object",
                                         "Mbox Designer v3.11 Ambient Light", "Mbox Designer v3.11 Shutter",
                                         "Mbox Designer v3.11 Spotlight", "Mbox Designer v3.11 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxMiniV312()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Mini v3.12 Master", "Mbox Mini v3.12 Layer", "Mbox Mini v3.12 Shutter",
                                         "Mbox Mini v3.12 Keystone", "Mbox Mini v3.12 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxDesignerV312()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v3.12 Master", "Mbox Designer v3.12 Texture",
                                         "Mbox Designer v3.12 Keystone", "Mbox Designer v3.12 Object",
                                         "Mbox Designer v3.12 Ambient Light", "Mbox Designer v3.12 Shutter",
                                         "Mbox Designer v3.12 Spotlight", "Mbox Designer v3.12 Timecode"},
                                        FixtureEntity::Citp);
        return type;
    }
    // From v4.0 on the kinds are in lower case and the master is split into global and output, so
    // the v3 entries cannot be reused by changing the number.
    static CompositeType const& GetMboxStudioV4()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Studio v4.0 layer", "Mbox Studio v4.0 global master",
                                         "Mbox Studio v4.0 output master", "Mbox Studio v4.0 pro light"},
                                        FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetMboxMiniV4()
    {
        // The third name has a small m in mini where the other two have a capital. The comparison
        // is exact, so evening out the spelling would change which type is found.
        static CompositeType const type(
            "PRG", {"Mbox Mini v4.0 global master", "Mbox Mini v4.0 layer", "Mbox mini v4.0 output master"},
            FixtureEntity::Citp);
        return type;
    }
    // Has the pro light that GetMboxMiniV4 lacks, and the same four endings as GetMboxStudioV4.
    static CompositeType const& GetMboxDesignerV4()
    {
        static CompositeType const type("PRG",
                                        {"Mbox Designer v4.0 layer", "Mbox Designer v4.0 global master",
                                         "Mbox Designer v4.0 output master", "Mbox Designer v4.0 pro light"},
                                        FixtureEntity::Citp);
        return type;
    }
    // Two differently named types in one row: side by side they count as one server.
    static CompositeType const& GetProVideoPlayer()
    {
        static CompositeType const type("Renewed Vision", {"Pro Video Player", "Pro Presenter"}, FixtureEntity::Citp);
        return type;
    }
    static CompositeType const& GetXAgora()
    {
        static CompositeType const type("Barco", {"x-Agora"}, FixtureEntity::Citp);
        return type;
    }
    // Standard and extended may be mixed within one run.
    static CompositeType const& GetEmotion()
    {
        static CompositeType const type("Elation", {"Emotion standard", "Emotion extended"}, FixtureEntity::Citp);
        return type;
    }
    // The version is inside the only name, so a type of another version is not covered.
    static CompositeType const& GetVosk()
    {
        static CompositeType const type("Vosk", {"Vosk v0.85 extended layer"}, FixtureEntity::Citp);
        return type;
    }
    // The nine names have no common beginning, so this row alone ties them together: the first, a
    // VideoModule and a Video type side by side give one server of three parts. No other row lists
    // any of them, so coming last costs nothing.
    static CompositeType const& GetD3()
    {
        static CompositeType const type("d3 Technologies",
                                        {"Sockpuppet", "Sockpuppet v11", "Sockpuppet v14", "VideoModule v11",
                                         "VideoModule v14", "VideoModule v15", "d3 Video v14", "d3 Video v15",
                                         "d3 Video v16"},
                                        FixtureEntity::Citp);
        return type;
    }

    // Copies of every row, GetQL2 first and GetD3 last: the order in which
    // a type name is looked up.
    static std::vector<CompositeType> Table();
};

} // namespace GearBox
