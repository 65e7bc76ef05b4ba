// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ServerKind.h"

#include <QString>

// The user's choice of the kind of web server the scripts go to, made once and kept in the
// per-user settings store (UserSettings, key "Preview/ServerKind"): one that runs scripts as
// its own user (the default) or as their owner (suEXEC). Check for server and Preview (as a
// server runs scripts) follow it. The output panel's context menu offers it as an item whose
// caption names the current kind (RunStyleChoice adds it); choosing it takes the other kind.
class ServerKindChoice
{
public:
    static constexpr const char *kKey = "Preview/ServerKind";

    static ServerKind current();
    static void choose(ServerKind kind);
    static QString caption(ServerKind kind);

    // How long the server waits for a script's output before it ends it (Apache's Timeout):
    // 300 s as Debian's Apache has it, or 60 s (Apache's own default) or 30 s, kept under
    // "Preview/IdleLimit". The menu's item names the current one; choosing it takes the next.
    static constexpr const char *kIdleKey = "Preview/IdleLimit";
    static int idleLimitSeconds();
    static void chooseIdleLimit(int seconds);
    static int nextIdleLimit(int seconds);
    static QString idleCaption(int seconds);
};
