#pragma once

// Fixture definitions converted at test time from QLC+'s fixture library
// (Debian's qlcplus-data, Apache-2.0), so that the fixture-type compiler
// meets real fixtures without any converted file kept in the tree.

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Where Debian installs the definitions.
inline constexpr char const* QlcFixtureDir = "/usr/share/qlcplus/fixtures";

// One mode of a QLC+ fixture as a definition: one patch point over the
// mode's footprint and one out record per channel, a fine channel joining
// its coarse channel's record (coarse first) under one entry from 0 to
// 0xFFFF. A channel of several capabilities is a slot function, one single
// value a capability, each at its capability's lowest DMX value; any other
// channel a continuous function from 0 % to 100 % over DMX 0 to 255 (0 to
// 0xFFFF with a fine channel). The channel of out record k drives function
// QlcContinuousFunc + k, or QlcSlotFunc + k, each of one feature. Both the
// input rows and the parameters that processing would make of them are
// filled.
struct QlcMode {
    std::string file;
    std::wstring mode;
    Lumadex::MetaType definition;
};

inline constexpr unsigned int QlcContinuousFunc = 1100;
inline constexpr unsigned int QlcSlotFunc = 3100;
// Out records per mode the functions are made for.
inline constexpr unsigned int QlcMaxRecords = 512;

// The functions the conversions use, before the show opens.
void AddQlcFunctions(CompilerShow& show);

// Every mode of every definition under the directory, in file order; the
// files that do not read as definitions in `unread`.
std::vector<QlcMode> ConvertQlcFixtures(std::string const& dir, std::vector<std::string>& unread);

// The show type of a processed definition, its parameters numbered from
// 1000 in the definition's order.
struct QlcType {
    std::unique_ptr<Lumadex::Type> head;
    std::unique_ptr<Lumadex::TypeBody> body;
};
QlcType MakeQlcType(Lumadex::MetaType& t);

} // namespace testsupport
