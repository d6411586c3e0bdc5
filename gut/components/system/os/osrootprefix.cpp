#include "system/os/osrootprefix.h"

#include "system/qorlib/thread_safety.h"

namespace Os {

namespace {

struct Prefix {
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex lock;
    qor::string<char> path GUT_GUARDED_BY(lock) = "/";
};

Prefix& TheRootPrefix()
{
    static Prefix prefix;
    return prefix;
}

} // namespace

qor::string<char> GetRootPrefix()
{
    Prefix& prefix = TheRootPrefix();
    qor::checked_lock const hold(prefix.lock);
    return prefix.path;
}

void SetRootPrefix(char const* path)
{
    qor::string<char> value(path && *path ? path : "/");
    // "/tmp/t/" and "/tmp/t" name the same root; the join adds the separator.
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    Prefix& prefix = TheRootPrefix();
    qor::checked_lock const hold(prefix.lock);
    prefix.path = std::move(value);
}

qor::string<char> SystemPath(char const* path)
{
    qor::string<char> const root = GetRootPrefix();
    qor::string<char> const tail(path);
    if (root == "/")
        return tail;
    if (tail.empty() || tail.front() != '/')
        return root + "/" + tail;
    return root + tail;
}

} // namespace Os
