#include "system/xtti/nested_load.h"

namespace xtti {

namespace {

// Readers open on this thread; each stream is read by one thread at a time.
// Initial-exec: the library is loaded with the program, and every object
// loaded counts here.
[[gnu::tls_model("initial-exec")]] thread_local unsigned t_open_loads = 0;

} // namespace

nested_load::nested_load(qor::istream& s) : m_admitted(t_open_loads < max_depth)
{
    if (m_admitted)
        ++t_open_loads;
    else
        s.setifail(L"objects nested deeper than 256 levels");
}

bool nested_load::room()
{
    return t_open_loads < max_depth;
}

nested_load::~nested_load()
{
    if (m_admitted)
        --t_open_loads;
}

} // namespace xtti
