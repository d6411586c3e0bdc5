#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Comm {
class Database;
}

namespace Lumadex {

// A macro: a numbered item of the show that lists its steps, in order, in
// its steps directory. The steps are objects of their own array.
class Macro : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1187;
    // Language text of the steps directory's name.
    static constexpr unsigned int StepsText = 2292;

    // The steps directory without a database, so that it reaches no steps.
    Macro();
    explicit Macro(Comm::Database const& database);
    Macro(Comm::Database const& database, DirectoryItemInit const& init);
    ~Macro() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return MACRO_ID_SPACE; }
    // Every macro is filed in the show's macro directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 1); }
    Directory* GetItemDirectory() override { return &macroSteps; }
    Directory const* GetItemDirectory() const override { return &macroSteps; }

    // The process's one schema of the array, made on the first call; it
    // keeps the macro directory sound whenever a server initialises the
    // array.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    MacroSteps macroSteps;

    static xtti::member_map const member_list;
};

// The show's directory of its macros, object 1 of the directories.
class MacroDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 1188;

    MacroDirectory() : PublicDirectory(MACRO_ID_SPACE, DirectoryId(1, 1), L"Macro") {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// "Macro" below "Lumadex", everything but Debug.
Os::Log::Context const& MacroLogContext();

// Keeps the unit of the macros and its registrations linked.
void MacroLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Macro);
XTTI_DECLARE(Lumadex::MacroDirectory);
