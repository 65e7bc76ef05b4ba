// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The names a save gives the new file beside the old one while it is written: hidden and of a
// form that names their script, `.NAME.korvel-save-RANDOM`, so that a web server neither runs
// nor lists one and a later save or open of the script knows one that a killed save left.
namespace SaveTemporary {

// The start of every such name for `target`: its folder, the dot and the script's name.
QString stemFor(const QString &target);
// Whether `fileName` (a name in the target's folder) is such a name of `target`'s.
bool isTemporaryOf(const QString &fileName, const QString &target);

// Removes the temporaries of `target` that no save running now holds (a save holds its own
// locked while it writes it); what cannot be removed stays. Gives how many went.
int removeLeftFor(const QString &target);

} // namespace SaveTemporary
