#include "lightinglayer/lumadex/misc/lumadex_window_factory.h"

#include "system/xtti/archive.h"

bool WindowFactory::CheckWindow(QObject*) const
{
    return false;
}

QWidget* WindowFactory::FindWindow(QList<QWidget*>*) const
{
    return nullptr;
}

QWidget* WindowFactory::CreateNewWindow(bool) const
{
    return nullptr;
}

QWidget* WindowFactory::OpenWindow(OpenMode, QList<QWidget*>*) const
{
    return nullptr;
}

void WindowFactory::SaveSettings(QWidget const*) {}

void WindowFactory::RestoreSettings(QWidget*) const {}

WindowFactory* WindowFactory::Clone() const
{
    return xtti::clone_object(this);
}

template <>
std::int32_t qor::compare<WindowFactory>(ptr<WindowFactory> const& a, ptr<WindowFactory> const& b)
{
    xtti::type_code const ca = get_type_code(static_cast<WindowFactory const*>(a.get()));
    xtti::type_code const cb = get_type_code(static_cast<WindowFactory const*>(b.get()));
    if (ca != cb)
        return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
    xtti::type_reg const& type = xtti::TypeReg(ca);
    if (!type.compare || !a || !b)
        return 0;
    return type.compare(xtti::up_cast(static_cast<void const*>(a.get()), WindowFactory::TypeCode, ca, throw_on),
                        xtti::up_cast(static_cast<void const*>(b.get()), WindowFactory::TypeCode, ca, throw_on), type);
}

// No stored data: only the type code tells a stored factory's class.
xtti::member_map const WindowFactory::member_list = XTTI_MEMBERS(WindowFactory);
XTTI_CLASS(WindowFactory, WindowFactory, 654, "WindowFactory", WindowFactory::member_list, heap);
