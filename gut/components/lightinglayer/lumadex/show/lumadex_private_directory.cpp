#include "lightinglayer/lumadex/show/lumadex_private_directory.h"

#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace Lumadex {

namespace {

std::string Native(qor::gstring const& path)
{
    return QFile::encodeName(QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size()))).toStdString();
}

qor::gstring Wide(std::string const& path)
{
    return qor::gstring(QFile::decodeName(path.c_str()).toStdWString().c_str());
}

} // namespace

bool PrivateDirectory::PutInPlace(qor::gstring const& target)
{
    if (!m_made || ::chmod(Native(m_path).c_str(), 0770) != 0 ||
        std::rename(Native(m_path).c_str(), Native(target).c_str()) != 0)
        return false;
    Release();
    return true;
}

PrivateDirectory::PrivateDirectory(qor::gstring const& parent, qor::gstring const& prefix)
{
    std::string name = Native(Os::make_path(parent.c_str(), prefix.c_str())) + "XXXXXX";
    // mkdtemp makes it 0700.
    if (::mkdtemp(name.data())) {
        m_path = Wide(name);
        m_made = true;
    }
}

PrivateDirectory::PrivateDirectory(qor::gstring const& path)
{
    if (::mkdir(Native(path).c_str(), 0700) == 0) {
        m_path = path;
        m_made = true;
    }
}

PrivateDirectory::~PrivateDirectory()
{
    if (m_made)
        Os::directory_delete(m_path.c_str(), true, throw_off_report);
}

} // namespace Lumadex
