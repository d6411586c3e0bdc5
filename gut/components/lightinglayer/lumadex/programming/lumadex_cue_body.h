#pragma once

#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The look of a cue, stored under its cue's id.
class CueBody : public LookBody {
public:
    static constexpr xtti::type_code TypeCode = 415;
    static constexpr unsigned int ArrayId = 23;

    static xtti::member_map const member_list;

    CueBody() = default;
    ~CueBody() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Each keeps the cues' plot reference index current in the edit
    // session and writes it back only when it changed it; a show without
    // the index logs an Error and the edit goes on.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    void OnUpdate(Comm::EditSession& session, unsigned int id) const override;
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    // The member form. A body read from an archive of version 6 or older
    // notes its look's kinds and timing for its cue, whose archive held
    // none; the schema's start-up fills the cues without a kind and counts
    // them in their cuelists once every body is read.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CueBody);
