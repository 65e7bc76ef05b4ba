// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneAccessibility.h"

#include "EditorPane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

namespace PaneAccessibility {

namespace {

// Whether assistive technology listens, as Qt last told the observer below.
bool listening = false;

QAccessibleInterface *plainWhileInactive(const QString &className, QObject *object)
{
    // Asked for the most derived class first, so this answers before QScintilla's factory.
    if (listening || className != QLatin1String(EditorPane::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

// Text changes reach QScintilla's accessibility code through the pane's insertion and
// deletion notifications, which count the characters up to the change. While no assistive
// technology is active the pane sends only the notifications that come before a change
// (which that code does not read): they are how the pane reports its edits (textEdited).
void reportTextChanges(EditorPane &pane, bool report)
{
    const unsigned long beforeChanges = QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;
    pane.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                       report ? static_cast<unsigned long>(QsciScintillaBase::SC_MODEVENTMASKALL) : beforeChanges);
}

// When assistive technology comes or goes, the panes are made over to suit it.
class Observer : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        listening = active;
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *pane = qobject_cast<EditorPane *>(widget);
            if (pane == nullptr)
                continue;
            reportTextChanges(*pane, active);
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pane))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        }
    }
};

void installOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    listening = QAccessible::isActive();
    QAccessible::installFactory(plainWhileInactive);
    static Observer observer;
    QAccessible::installActivationObserver(&observer);
}

} // namespace

void apply(EditorPane &pane)
{
    installOnce();
    reportTextChanges(pane, listening);
}

} // namespace PaneAccessibility
