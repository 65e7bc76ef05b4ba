// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class MessageBoxes;
class ProcessStarter;
class Registry;

inline const QString kSysInfoUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// Finds the System Information tool through the registry and starts it in a normal window.
// Whatever stands in the way ends in one plain message.
void StartSysInfo(Registry &registry, ProcessStarter &processes, MessageBoxes &boxes);
