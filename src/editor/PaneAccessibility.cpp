// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneAccessibility.h"

#include "EditorPane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

namespace PaneAccessibility {

namespace {

// Whether assistive technology listens, as Qt last told the observer below.
bool active = false;

QAccessibleInterface *plainWhileInactive(const QString &className, QObject *object)
{
    // Asked for the most derived class first, so this answers before QScintilla's factory.
    if (active || className != QLatin1String(EditorPane::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

// When assistive technology comes or goes, the panes are made over to suit it.
class Observer : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool nowActive) override
    {
        active = nowActive;
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *pane = qobject_cast<EditorPane *>(widget);
            if (pane == nullptr)
                continue;
            // Text changes reach QScintilla's accessibility code through the pane's insertion
            // and deletion notifications, which count the characters up to the change.
            pane->updateChangeNotifications();
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pane))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        }
    }
};

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    active = QAccessible::isActive();
    QAccessible::installFactory(plainWhileInactive);
    static Observer observer;
    QAccessible::installActivationObserver(&observer);
}

bool listening()
{
    return active;
}

} // namespace PaneAccessibility
