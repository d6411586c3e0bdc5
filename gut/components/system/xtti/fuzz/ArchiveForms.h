#pragma once

// The archive fuzz targets of the registry: the stored forms of
// testsupport/fuzz/ArchiveForms.h over the fuzz types, with their seeds.

#include "testsupport/fuzz/ArchiveForms.h"

#include "system/xtti/data_path.h"
#include "system/xtti/data_tree.h"

namespace xtti_fuzz {

using testsupport::fuzz::Form;
using testsupport::fuzz::Input;
using testsupport::fuzz::Object;
using testsupport::fuzz::Read;
using testsupport::fuzz::Run;
using testsupport::fuzz::Write;

// Trees over the fuzz record: every field flat, or the aggregates kept with
// a nested tree and an indexed leaf; a path through the record.
DataTree SampleTree(bool nested);
DataPath SamplePath();

// The seeds of the form: a value of every registered type the form can
// store, and filled values of the fuzz types, trees, paths and variants.
void AddSeeds(testsupport::fuzz::Seeds& seeds, Form form);

} // namespace xtti_fuzz
