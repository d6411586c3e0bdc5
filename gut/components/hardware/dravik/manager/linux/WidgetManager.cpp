#include "hardware/dravik/manager/WidgetManager.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "system/os/osfilesystem.h"
#include "system/qorlib/globals.h"

#include <sys/stat.h>

namespace Hardware {

void WidgetManager::FindClassWidgets(void const* classKey, std::map<qor::string<wchar_t>, WidgetMapData>& found)
{
    qor::string<char> const stem = WidgetClassStem(classKey);
    // An empty stem would claim every node of the directory.
    if (stem.empty())
        return;
    qor::string<wchar_t> const directory = DeviceDirectory();
    qor::string<char> const narrowDirectory(directory.c_str());
    Os::directory_entry entry;
    long const walk = Os::directory_first(directory.c_str(), entry);
    if (walk == -1)
        return;
    do {
        qor::string<char> const name(entry.name.c_str());
        if (name.find(stem) == qor::string<char>::npos)
            continue;
        qor::string<char> const path = narrowDirectory + name;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        qor::string<wchar_t> const widePath(path.c_str());
        auto const pInsert = found.emplace(widePath, WidgetMapData(widePath, classKey));
        Trap( ! pInsert.second );
    } while (Os::directory_next(walk, entry));
    Os::directory_close(walk);
}

} // namespace Hardware
