#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Comm {
class EditSession;
}

namespace Lumadex {

// A kind of the show by which the programmer's wheels group functions,
// filed by number in the show's kind directory. Kinds 0 to 6 are built in,
// one per letter of "IPCBETL"; users make theirs from 8 up.
class UserKind : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1306;
    static constexpr unsigned int ArrayId = USERKIND_ID_SPACE;
    static constexpr unsigned int BuiltInCount = 7;

    static xtti::member_map const member_list;

    UserKind() = default;
    explicit UserKind(DirectoryItemInit const& init) : DirectoryItem(init) {}
    ~UserKind() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    // Object 15 of the directories array.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 15); }

    bool InMaskFunctions(FuncId funcId) const { return m_funcIds.count(funcId) != 0; }
    // The other kind's functions and wheelsets in place of these; the rest
    // stays.
    void Replace(UserKind const& other);
    // The other kind's functions added, its wheelsets appended after these,
    // equal ones too.
    void Merge(UserKind const& other);
    // Takes the kind out of the masking of every cuelist and scene, in the
    // same session, through unmaskRemovedKind.
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;
    // Takes the kind out of the masking options of the objects that hold
    // them: a hook of this layer that programming/, which holds the cuelists
    // and scenes, fills when the library loads; unfilled, nothing is masked.
    static void (*unmaskRemovedKind)(Comm::EditSession& session, unsigned int kindId);

    // The wheelsets a built-in kind starts with, from a table of the program:
    // for Intensity, Position, Colour and Beam each row once with four wheels,
    // then once more with an empty fifth; none for any other kind.
    WheelsetTemplates GetDefaultWheelsetsForKind(UserKindId kind) const;

    // Adds the function to, or takes it from, the functions of the built-in
    // kind of `kind` as the session sees it; nothing without that kind.
    static void TrackFunction(Comm::EditSession& session, unsigned int funcId, Kind kind, bool present);

    // Writes the functions of each kind it is given through the iterator,
    // ascending; a kind the array lacks writes nothing.
    template <class Out>
    class MaskCopy {
    public:
        MaskCopy(Comm::ArrayRef const& kinds, Out out) : m_kinds(kinds), m_out(out) {}

        void operator()(UserKindId const& id)
        {
            Comm::ConstObjectRef<UserKind> const kind(m_kinds ? m_kinds->GetObject(id, throw_off)
                                                              : Comm::ObjectRef<Comm::Object>());
            if (kind)
                for (FuncId const& funcId : kind->m_funcIds)
                    *m_out++ = funcId;
        }

        Out Result() const { return m_out; }

    private:
        Comm::ArrayRef m_kinds;
        Out m_out;
    };

    bool m_isAuto = false;
    FuncIdSet m_funcIds;
    WheelsetPrefs m_wheelsetPrefs;
    bool m_isLinked = false;
};

// The show's directory of user kinds: object 15 of the directories array.
class UserKindDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 1319;
    static constexpr unsigned int ObjectId = 15;

    static xtti::member_map const member_list;

    UserKindDirectory() : PublicDirectory(UserKind::ArrayId, DirectoryId(1, ObjectId), L"Kind") {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // "User Kinds".
    static qor::gstring const& GetUserName();
};

// "UserKind" below "Lumadex".
Os::Log::Context const& UserKindLogContext();

// Keeps this unit's registrations linked.
void UserKindLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UserKind);
XTTI_DECLARE(Lumadex::UserKindDirectory);
