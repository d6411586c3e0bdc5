#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_link_array.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"

Comm::SchemaRef Lumadex::LinkArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(44);
    return schema;
}


Comm::SchemaRef Lumadex::PlotArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(49);
    return schema;
}

qor::counted_ref<Comm::Array> Lumadex::Plot::parray;

Comm::SchemaRef Lumadex::BatchArray::GetSchema()
{
    static Comm::SchemaRef const schema = Lumadex::MakeShowSchema(51);
    return schema;
}
