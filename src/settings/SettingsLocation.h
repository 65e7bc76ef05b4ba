// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Which folder holds Korvel.ini. The program's own folder, as always, where a Korvel.ini is
// there already or the user may write one there (a copy unpacked anywhere, the Windows zip and
// installer, the tests). A program installed into a folder that is not the user's (/usr/bin)
// could never keep its settings there: its Korvel.ini is then the one in the user's
// configuration folder (UserSettings::folder()), in the same format.
struct SettingsPlaces
{
    QString programFolder;
    QString userFolder;
    // The folder a system-wide installation puts the program in (the build's bindir). Even
    // where root may write there, a program installed there never writes its settings there.
    QString systemProgramFolder;
};

QString settingsFolder(const SettingsPlaces &places);

// The running program's places: its own folder, UserSettings::folder() and the bindir it was
// built to be installed into. On Windows the program's own folder, always.
QString settingsFolder(const QString &programFolder);
