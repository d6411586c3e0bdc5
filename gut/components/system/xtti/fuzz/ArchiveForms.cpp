/*
 * Builds the sample trees and paths and the starting inputs for the archive fuzz targets. AddSeeds
 * takes one default object per registered type that the form can store, then adds filled values
 * that defaults would not cover: a record, a derived object behind its base, a tree, a path and a
 * list of variants.
 */
#include "system/xtti/fuzz/ArchiveForms.h"

#include "system/xtti/fuzz/FuzzTypes.h"
#include "system/xtti/variant.h"
#include "system/xtti/variant_list.h"

#include <cstring>

using testsupport::fuzz::Check;
using testsupport::fuzz::Storable;

namespace xtti_fuzz {

namespace {

template <class T>
xtti::type_code CodeOf()
{
    // No object is needed: the null pointer only carries the type that selects the get_type_code
    // specialisation.
    return get_type_code(static_cast<T const*>(nullptr));
}

} // namespace

DataTree SampleTree(bool nested)
{
    DataTree tree;
    if (!nested) {
        tree.AddAvailableFields(RecordCode, DataTree::expand_all);
        return tree;
    }
    tree.AddAvailableFields(RecordCode, DataTree::keep_aggregates);
    tree.NestAvailableFields(PointCode, DataTree::expand_all);
    // The leaf names one element of the record's `values`; FilledRecord puts 1, -2 and 3 there, so
    // index 2 exists.
    tree.AddLeaf(ValuesData, 2, RecordCode);
    return tree;
}

DataPath SamplePath()
{
    DataPath path;
    for (xtti::data_code data : {NumberData, ValuesData, XData}) {
        DataPathNode node;
        node.dataCode = data;
        // Only the step through `values` carries an element index; the other two steps name plain
        // members.
        node.index = data == ValuesData ? 2 : DataElement::no_index;
        path.push_back(node);
    }
    return path;
}

void AddSeeds(testsupport::fuzz::Seeds& seeds, Form form)
{
    // A default value of every type the form stores, aliases left out.
    for (xtti::type_code code = 1; code < xtti::numTypes; ++code) {
        xtti::type_reg const* type = xtti::find_type(code);
        // An alias is found under its own number but reports the code of its target, so this test
        // keeps a type from being seeded twice.
        if (!type || type->code != code || !Storable(form, *type))
            continue;
        // The object is made and released by the same registration, and the seed is taken in
        // between, while the object is alive.
        void* object = type->ctor(*type);
        // Plain values come from the allocator as they are; a seed holds zeros.
        if (type->ctor == &xtti::POD_ctor)
            std::memset(object, 0, type->size);
        seeds.Add("default-" + std::to_string(code), Input(form, code, object, code));
        type->dtor(object, *type);
    }

    Record const record = FilledRecord();
    seeds.Add("record", Input(form, RecordCode, &record, RecordCode));
    // Record gives `start` its own entry from version 4 on, so a seed with version 3 exercises the
    // older layout.
    if (form != Form::plain)
        seeds.Add("record-version3", Input(form, RecordCode, &record, RecordCode, 3));

    Circle circle;
    circle.sides = 1;
    circle.radius = 10;
    // The object is passed at its base address together with both codes, ShapeCode for the
    // declared type and CircleCode for the real one.
    Shape const& shape = circle;
    seeds.Add("circle-as-shape", Input(form, ShapeCode, &shape, CircleCode));

    DataTree const tree = SampleTree(true);
    seeds.Add("tree", Input(form, CodeOf<DataTree>(), &tree, CodeOf<DataTree>()));
    DataPath const path = SamplePath();
    seeds.Add("path", Input(form, CodeOf<DataPath>(), &path, CodeOf<DataPath>()));

    // The variants hold values of different kinds: an int, a wide string with characters that
    // markup escapes, a whole record and a tree.
    VariantList variants;
    variant v;
    v = 5;
    variants.push_back(v);
    v = qor::string<wchar_t>(L"wide & <text>");
    variants.push_back(v);
    v = record;
    variants.push_back(v);
    v = tree;
    variants.push_back(v);
    seeds.Add("variants", Input(form, CodeOf<VariantList>(), &variants, CodeOf<VariantList>()));
}

} // namespace xtti_fuzz
