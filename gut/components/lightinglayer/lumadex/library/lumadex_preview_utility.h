#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "system/qorlib/string.h"

#include <QString>

namespace Lumadex {

// The naming rules of preview packages in the current show (array 47): look-up
// by name, unique names, names of new and copied packages, creation, and
// whether fixtures outside a set use a package. Each operation reads through
// an edit session of its own; a missing array or object counts as not found.
class PreviewUtility {
public:
    static constexpr unsigned int NoPackage = 0xFFFFFFFF;
    static constexpr unsigned int NoType = 0xFFFFFFFF;

    PreviewUtility() = delete;

    // The lowest id whose package has exactly this name, or NoPackage.
    static unsigned int FindPreviewPackageByName(QString const& name);
    // A name no package has: the name (trimmed, "Custom" when that leaves it
    // empty) with the suffix word added unless it ends in it, numbered " (n)"
    // from 2 where taken; a name that ends in a number in parentheses always
    // moves on to the next number.
    static QString FindUniquePackageName(QString const& name, QString const& suffix);
    // The name of a new package: "Custom" without package and type, else the
    // type's name or the package's up to " Cached"; kept as it is for the
    // source "library", else made unique with the suffix "Custom".
    static QString CreatePreviewPackageName(qor::gstring const& source, unsigned int packageId, unsigned int typeId);
    // A new package of these parts, committed; its id, or NoPackage (always
    // for the name "Invalid Package Name").
    static unsigned int CreatePreviewPackage(qor::gstring const& source, qor::gstring const& name,
                                             TypeIdSet const& typeIds);
    // A new "user" package named after package `packageId` for the source,
    // with its types but none of its previews, committed; its id, or
    // NoPackage.
    static unsigned int CreatePreviewPackage(qor::gstring const& source, unsigned int packageId);
    // Whether a fixture that is not in the set names the package.
    static bool IsPackageInUseOutsideSet(unsigned int packageId, FixIdSet const& fixtures);
};

} // namespace Lumadex
