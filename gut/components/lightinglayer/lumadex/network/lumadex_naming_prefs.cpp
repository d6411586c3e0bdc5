#include "lightinglayer/lumadex/network/lumadex_naming_prefs.h"

namespace Lumadex {

DefaultNamingPrefs::DefaultNamingPrefs()
    : defaultNewCueName(NewNamePattern), defaultCopyCueName(CopyNamePattern), defaultNewMacroStepName(NewNamePattern),
      defaultCopyMacroStepName(CopyNamePattern)
{
    defaultNewName.resize_capacity(N_DIRECTORIES, qor::gstring(NewNamePattern), N_DIRECTORIES, true);
    defaultCopyName.resize_capacity(N_DIRECTORIES, qor::gstring(CopyNamePattern), N_DIRECTORIES, true);
}

qor::gstring const& DefaultNamingPrefs::DefaultNewName(unsigned int directory) const
{
    return directory < defaultNewName.size() ? defaultNewName[directory] : defaultNewMacroStepName;
}

qor::gstring const& DefaultNamingPrefs::DefaultCopyName(unsigned int directory) const
{
    return directory < defaultCopyName.size() ? defaultCopyName[directory] : defaultCopyMacroStepName;
}

void DefaultNamingPrefs::SetDefaultNewName(unsigned int directory, qor::gstring const& pattern)
{
    if (directory < defaultNewName.size())
        defaultNewName[directory] = pattern;
}

void DefaultNamingPrefs::SetDefaultCopyName(unsigned int directory, qor::gstring const& pattern)
{
    if (directory < defaultCopyName.size())
        defaultCopyName[directory] = pattern;
}

} // namespace Lumadex
