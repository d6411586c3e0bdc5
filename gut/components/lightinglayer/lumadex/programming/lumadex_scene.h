#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// A scene. Interim: how it plays, until the scene model brings its
// directory entry, trigger and timing.
class Scene : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 481;
    static constexpr unsigned int ArrayId = 5;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    SceneOptions options;
};

} // namespace Lumadex
