// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerKindChoice.h"

#include "settings/UserSettings.h"

#include <algorithm>
#include <iterator>

namespace {

const QString kScriptOwner = QStringLiteral("suexec");

} // namespace

ServerKind ServerKindChoice::current()
{
    return UserSettings::open()->value(QLatin1String(kKey)).toString() == kScriptOwner ? ServerKind::ScriptOwner
                                                                                       : ServerKind::OwnUser;
}

void ServerKindChoice::choose(ServerKind kind)
{
    const auto settings = UserSettings::open();
    settings->setValue(QLatin1String(kKey),
                       kind == ServerKind::ScriptOwner ? kScriptOwner : QStringLiteral("own-user"));
    settings->sync();
}

QString ServerKindChoice::caption(ServerKind kind)
{
    return kind == ServerKind::ScriptOwner
               ? QStringLiteral("Сервер: запускает скрипты от имени их владельца (suEXEC)")
               : QStringLiteral("Сервер: запускает скрипты от своего пользователя (без suEXEC)");
}

namespace {

constexpr int kIdleLimits[] = {300, 60, 30};

} // namespace

int ServerKindChoice::idleLimitSeconds()
{
    const int seconds = UserSettings::open()->value(QLatin1String(kIdleKey), kIdleLimits[0]).toInt();
    return std::find(std::begin(kIdleLimits), std::end(kIdleLimits), seconds) != std::end(kIdleLimits) ? seconds
                                                                                                        : kIdleLimits[0];
}

void ServerKindChoice::chooseIdleLimit(int seconds)
{
    const auto settings = UserSettings::open();
    settings->setValue(QLatin1String(kIdleKey), seconds);
    settings->sync();
}

int ServerKindChoice::nextIdleLimit(int seconds)
{
    const auto at = std::find(std::begin(kIdleLimits), std::end(kIdleLimits), seconds);
    return at == std::end(kIdleLimits) || at + 1 == std::end(kIdleLimits) ? kIdleLimits[0] : *(at + 1);
}

QString ServerKindChoice::idleCaption(int seconds)
{
    return QStringLiteral("Сервер: ждёт вывода скрипта до %1 с").arg(seconds);
}
