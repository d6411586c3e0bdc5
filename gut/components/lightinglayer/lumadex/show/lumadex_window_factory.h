#pragma once

#include "system/qorlib/dlist.h"
#include "system/xtti/glue.h"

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

    static xtti::member_map const member_list;
};

XTTI_DECLARE(WindowFactory);
