#include "system/os/osquit.h"

#include "system/qorlib/exception.h"

namespace Os {

bool (*QuitRequested)() = nullptr;

bool IsQuitting()
{
    return QuitRequested && QuitRequested();
}

void CheckQuit()
{
    if (IsQuitting())
        throw qor::quit_now();
}

} // namespace Os
