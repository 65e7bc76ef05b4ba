// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScriptStart.h"

#include <QObject>

class OutputPanel;

// The user's choice of how Preview starts scripts, kept in the per-user settings store
// (UserSettings, key "Preview/RunAsPerlFile"), and the item of the output panel's context menu
// that changes it: "Запускать как perl FILE (не как сервер)". Without the key, scripts run as a
// web server runs them. The menu also offers the server's kind (ServerKindChoice).
class RunStyleChoice : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kKey = "Preview/RunAsPerlFile";
    static constexpr const char *kCaption = "Preview: запускать как perl FILE (не как сервер)";

    // Adds the item to `panel`'s context menu, after the panel's own items.
    explicit RunStyleChoice(OutputPanel &panel);

    static RunStyle current();
    static void choose(RunStyle style);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OutputPanel &m_panel;
};
