#include "lightinglayer/lumadex/show/lumadex_window_factory.h"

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

// No stored data: only the type code tells a stored factory's class.
xtti::member_map const WindowFactory::member_list = XTTI_MEMBERS(WindowFactory);
XTTI_CLASS(WindowFactory, WindowFactory, 654, "WindowFactory", WindowFactory::member_list, heap);
