// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerKindChoice.h"

#include "settings/UserSettings.h"

namespace {

// Turns the server kind into a stored word and back, and into its menu caption.
const QString kScriptOwner = QStringLiteral("suexec");

} // namespace

ServerKind ServerKindChoice::current()
{
    // A missing or unknown value reads as OwnUser, so just the exact word "suexec" selects the
    // owner's mode.
    return UserSettings::open()->value(QLatin1String(kKey)).toString() == kScriptOwner ? ServerKind::ScriptOwner
                                                                                       : ServerKind::OwnUser;
}

void ServerKindChoice::choose(ServerKind kind)
{
    const auto settings = UserSettings::open();
    settings->setValue(QLatin1String(kKey),
                       kind == ServerKind::ScriptOwner ? kScriptOwner : QStringLiteral("own-user"));
    // Written out at once, so a store opened later reads the new choice.
    settings->sync();
}

QString ServerKindChoice::caption(ServerKind kind)
{
    return kind == ServerKind::ScriptOwner
               ? QStringLiteral("Сервер: запускает скрипты от имени их владельца (suEXEC)")
               : QStringLiteral("Сервер: запускает скрипты от своего пользователя (без suEXEC)");
}
