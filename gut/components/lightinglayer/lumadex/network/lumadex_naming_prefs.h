#pragma once

#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "system/qorlib/static_vector.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The directories whose items are named by pattern.
inline constexpr unsigned int N_DIRECTORIES = 20;

// A naming scheme for each of two slots of every directory.
class NamingPrefs : public qor::static_vector<NamingScheme, N_DIRECTORIES * 2> {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 322; }
};

// The patterns new and copied items are named by, one pair per directory
// and one each for cues and macro steps; the code that names items expands
// their "&" placeholders.
class DefaultNamingPrefs {
public:
    static xtti::member_map const member_list;

    // The defaults, first of the patterns offered.
    static constexpr wchar_t NewNamePattern[] = L"&D &N";
    static constexpr wchar_t CopyNamePattern[] = L"Copy of &o";

    // The patterns offered for new and for copied items.
    static qor::vector<qor::gstring> const presetNewNames;
    static qor::vector<qor::gstring> const presetCopyNames;

    DefaultNamingPrefs();

    unsigned GetTypeCode_private() const { return 910; }

    // A directory's pattern; past the list, the macro steps'.
    qor::gstring const& DefaultNewName(unsigned int directory) const;
    qor::gstring const& DefaultCopyName(unsigned int directory) const;
    qor::gstring const& DefaultNewCueName() const { return defaultNewCueName; }
    qor::gstring const& DefaultCopyCueName() const { return defaultCopyCueName; }
    qor::gstring const& DefaultNewMacroStepName() const { return defaultNewMacroStepName; }
    qor::gstring const& DefaultCopyMacroStepName() const { return defaultCopyMacroStepName; }

    // Past the list, nothing changes.
    void SetDefaultNewName(unsigned int directory, qor::gstring const& pattern);
    void SetDefaultCopyName(unsigned int directory, qor::gstring const& pattern);
    void SetDefaultNewCueName(qor::gstring const& pattern) { defaultNewCueName = pattern; }
    void SetDefaultCopyCueName(qor::gstring const& pattern) { defaultCopyCueName = pattern; }
    void SetDefaultNewMacroStepName(qor::gstring const& pattern) { defaultNewMacroStepName = pattern; }
    void SetDefaultCopyMacroStepName(qor::gstring const& pattern) { defaultCopyMacroStepName = pattern; }

    qor::vector<qor::gstring> defaultNewName;
    qor::vector<qor::gstring> defaultCopyName;
    qor::gstring defaultNewCueName;
    qor::gstring defaultCopyCueName;
    qor::gstring defaultNewMacroStepName;
    qor::gstring defaultCopyMacroStepName;
};

} // namespace Lumadex

using Lumadex_NamingSchemes = qor::static_vector<Lumadex::NamingScheme, Lumadex::N_DIRECTORIES * 2>;

XTTI_DECLARE(Lumadex_NamingSchemes);
XTTI_DECLARE(Lumadex::NamingPrefs);
XTTI_DECLARE(Lumadex::DefaultNamingPrefs);
