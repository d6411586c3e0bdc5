#pragma once

#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The look of a palette, stored under its palette's id. Its edits keep the
// palettes' plot reference index current in the same session.
class PaletteBody : public LookBody {
public:
    static constexpr xtti::type_code TypeCode = 479;
    static constexpr unsigned int ArrayId = 24;

    static xtti::member_map const member_list;

    PaletteBody() = default;
    ~PaletteBody() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Each writes the index back only when it changed it; a show without
    // the index logs an Error and the edit goes on.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    void OnUpdate(Comm::EditSession& session, unsigned int id) const override;
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PaletteBody);
