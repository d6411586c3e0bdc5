// Data trees and paths in the binary and the text form. A tree read is
// walked, its fields counted and found, and dumped as text; then it reads a
// row of a record and writes the row into another, which reads back the
// same row (or the tree is refused as not fitting the record).

#include "system/qorlib/text.h"
#include "system/xtti/data_path.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/fuzz/ArchiveForms.h"
#include "system/xtti/fuzz/FuzzTypes.h"
#include "system/xtti/row_access.h"
#include "system/xtti/row_buffer.h"
#include "system/xtti/variant.h"
#include "testsupport/fuzz/FuzzInput.h"

using testsupport::fuzz::Check;
using xtti_fuzz::Form;

namespace {

template <class T>
xtti::type_code CodeOf()
{
    return get_type_code(static_cast<T const*>(nullptr));
}

void InspectTree(xtti_fuzz::Object const& object)
{
    DataTree const& tree = *static_cast<DataTree const*>(object.get());
    unsigned const fields = tree.GetNFields();
    for (unsigned i = 0; i < fields; ++i)
        Check(tree.GetField(i) != nullptr, "a counted field is missing");
    Check(tree.GetField(fields) == nullptr, "a field past the count");

    unsigned walked = 0;
    DataTreeIterator it(tree);
    while (it.next_field())
        ++walked;
    Check(walked == fields, "the walk and the count disagree");

    qor::gtext text;
    for (DataTreeNode const& node : tree)
        text << node;

    xtti::type_reg const& type = xtti::TypeReg(xtti_fuzz::RecordCode);
    xtti_fuzz::Record const record = xtti_fuzz::FilledRecord();
    RowBuffer row(tree);
    try {
        DataTreeIterator get(tree);
        xtti::do_get_row(&record, get, row, type);
    } catch (qor::exception const&) {
        return;
    }
    xtti_fuzz::Record written;
    DataTreeIterator set(tree);
    xtti::do_set_row(&written, set, row, type);
    RowBuffer back(tree);
    DataTreeIterator again(tree);
    xtti::do_get_row(&written, again, back, type);
    for (unsigned i = 0; i < row.size(); ++i)
        Check(compare(row.cells[i], back.cells[i]) == 0, "a row written into a record reads back otherwise");
}

void InspectPath(xtti_fuzz::Object const& object)
{
    qor::gtext text;
    for (DataPathNode const& node : *static_cast<DataPath const*>(object.get()))
        text << node;
}

Form FormOf(std::uint8_t selector)
{
    switch (selector % 3) {
    case 0:
        return Form::plain;
    case 1:
        return Form::tagged;
    default:
        return Form::text;
    }
}

} // namespace

// A byte whose lowest bits choose the form (plain, tagged, text) and whose
// next bit chooses a path over a tree, a byte as the archive targets have it,
// then the stored form.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const selector = input.Byte();
    bool const throwing = (input.Byte() & 1) == 0;
    bool const path = selector & 4;
    xtti_fuzz::Run(FormOf(selector & 3), path ? CodeOf<DataPath>() : CodeOf<DataTree>(), throwing, input.Rest(),
                   path ? &InspectPath : &InspectTree);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    DataTree const flat = xtti_fuzz::SampleTree(false);
    DataTree const nested = xtti_fuzz::SampleTree(true);
    DataPath const path = xtti_fuzz::SamplePath();

    Form const forms[] = {Form::plain, Form::tagged, Form::text};
    for (std::uint8_t f = 0; f < 3; ++f) {
        auto add = [&](std::string const& name, std::uint8_t selector, xtti::type_code code, void const* value) {
            // The archive targets' input starts with the type code; here a selector stands for it.
            std::string const input = xtti_fuzz::Input(forms[f], code, value, code);
            std::string seed(1, char(selector));
            seeds.Add(name + "-form" + std::to_string(f), seed.append(input, 2));
        };
        add("flat-tree", f, CodeOf<DataTree>(), &flat);
        add("nested-tree", f, CodeOf<DataTree>(), &nested);
        add("path", f | 4, CodeOf<DataPath>(), &path);
    }
}
