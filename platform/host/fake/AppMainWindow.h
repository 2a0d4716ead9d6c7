#pragma once
#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace fakehost {

// The host publishes its main window as the application's property "AppMainWindow", the
// window's address as an unsigned 64-bit number; the plug-in parents its dialogs to it. This
// sets the property for as long as it lives and clears it after.
class AppMainWindow
{
public:
    explicit AppMainWindow(QWidget* window) { publish(window); }
    ~AppMainWindow() { clear(); }
    AppMainWindow(const AppMainWindow&) = delete;
    AppMainWindow& operator=(const AppMainWindow&) = delete;

    static void publish(QWidget* window)
    {
        qApp->setProperty("AppMainWindow", QVariant::fromValue<quint64>(reinterpret_cast<quintptr>(window)));
    }
    static void clear() { qApp->setProperty("AppMainWindow", QVariant()); }
};

} // namespace fakehost
