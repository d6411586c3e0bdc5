#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"

namespace testsupport {

// A show item that shows the name it was given.
class NamedItem : public Lumadex::ShowItem {
public:
    explicit NamedItem(wchar_t const* name) : m_name(name) {}
    qor::gstring GetName() const override { return m_name; }

private:
    qor::gstring m_name;
};

} // namespace testsupport
