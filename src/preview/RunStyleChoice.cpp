// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunStyleChoice.h"

#include "ServerKindChoice.h"
#include "output/OutputPanel.h"
#include "settings/UserSettings.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextBrowser>

// Adds two Preview settings to the output panel's context menu. An event filter on the panel and
// its viewport catches context menu events, has the panel build its own menu, appends the items
// and runs it. Choices go straight to the settings store, which is read again for each menu.
RunStyleChoice::RunStyleChoice(OutputPanel &panel) : QObject(&panel), m_panel(panel)
{
    panel.viewport()->installEventFilter(this);
    panel.installEventFilter(this);
}

RunStyle RunStyleChoice::current()
{
    return UserSettings::open()->value(QLatin1String(kKey), false).toBool() ? RunStyle::AsPerlFile
                                                                             : RunStyle::AsServer;
}

void RunStyleChoice::choose(RunStyle style)
{
    const auto settings = UserSettings::open();
    settings->setValue(QLatin1String(kKey), style == RunStyle::AsPerlFile);
    settings->sync();
}

bool RunStyleChoice::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    // A viewport event carries viewport coordinates, so they are mapped to the panel's; with the
    // viewport inset by 1 pixel, (10, 10) becomes (11, 11).
    const QPoint at = watched == &m_panel ? menuEvent->pos() : m_panel.viewport()->mapTo(&m_panel, menuEvent->pos());
    std::unique_ptr<QMenu> menu(m_panel.contextMenu(at));
    menu->addSeparator();
    QAction *lenient = menu->addAction(QString::fromUtf8(kCaption));
    lenient->setObjectName(QStringLiteral("mnRunAsPerlFile"));
    lenient->setCheckable(true);
    // Set before toggled is connected, so that opening the menu doesn't write the setting back.
    lenient->setChecked(current() == RunStyle::AsPerlFile);
    connect(lenient, &QAction::toggled, this,
            [](bool on) { choose(on ? RunStyle::AsPerlFile : RunStyle::AsServer); });
    // The server's kind, named by the caption; choosing it takes the other one.
    const ServerKind kind = ServerKindChoice::current();
    QAction *server = menu->addAction(ServerKindChoice::caption(kind));
    server->setObjectName(QStringLiteral("mnServerKind"));
    connect(server, &QAction::triggered, this, [kind] {
        ServerKindChoice::choose(kind == ServerKind::OwnUser ? ServerKind::ScriptOwner : ServerKind::OwnUser);
    });
    menu->exec(menuEvent->globalPos());
    // Stops the event here; otherwise the panel would go on to handle it after this menu closes.
    return true;
}
