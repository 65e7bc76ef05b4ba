// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The user's own settings beyond Korvel.ini's three lines (preview and server-check choices,
// publish targets, recovery): one INI file in the user's configuration folder, never beside the
// program. Korvel.ini keeps exactly its three lines.
//
// Linux and other POSIX systems: $XDG_CONFIG_HOME/korvel (default ~/.config/korvel);
// Windows: %APPDATA%\Korvel. The folder is made with the owner's rights only.
namespace UserSettings {

// The folder that holds the user's configuration files, in the platform's own notation; it may
// not exist yet.
QString folder();

// folder() + "korvel.conf".
QString path();

// The store itself, opened on path(); its folder is made (0700 on POSIX) when missing. A store
// that cannot be written reports it through QSettings::status() after sync().
std::unique_ptr<QSettings> open();

} // namespace UserSettings
