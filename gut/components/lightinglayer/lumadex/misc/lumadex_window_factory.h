#pragma once

#include "system/qorlib/dlist.h"
#include "system/xtti/glue.h"
#include "system/xtti/ptr_compare.h"

#include <cstdint>

#include <QtCore/qcontainerfwd.h>

class QObject;
class QWidget;

// The base of the console application's window factories: each checks,
// finds, makes and opens the windows of one kind and keeps their settings.
// Factories are stored only by the type code of their class, and chained in
// intrusive lists; a copy is in no list. The base makes no window.
class WindowFactory : public qor::dlist_node<WindowFactory> {
public:
    static constexpr xtti::type_code TypeCode = 654;

    // How a window opens; the console application's factories give the values.
    enum OpenMode : int {
    };

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    virtual ~WindowFactory() = default;
    virtual bool CheckWindow(QObject* window) const;
    virtual QWidget* FindWindow(QList<QWidget*>* windows) const;
    virtual QWidget* CreateNewWindow(bool flag) const;
    virtual QWidget* OpenWindow(OpenMode mode, QList<QWidget*>* windows) const;
    virtual void SaveSettings(QWidget const* window);
    virtual void RestoreSettings(QWidget* window) const;

    // A new factory of this one's own class, made by its registered copy;
    // qor::invalid for a class registered without one.
    WindowFactory* Clone() const;

    static xtti::member_map const member_list;
};

XTTI_DECLARE(WindowFactory);

namespace qor {

// Orders two slots by their factories' type codes, an empty slot counting
// as the base's, then by that class's registered comparison; equal where
// the class registers none.
template <>
std::int32_t compare<WindowFactory>(ptr<WindowFactory> const& a, ptr<WindowFactory> const& b);

} // namespace qor
