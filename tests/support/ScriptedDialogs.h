// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/FileDialogBackend.h"
#include "core/MessageBoxes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Stands in for every message box and file dialog a test's commands show. The test lists what
// it expects to be asked, in order, with the answers to give; anything else is recorded as a
// problem. A test ends with VERIFY_SCRIPT_DONE, which also fails on unused expectations.
class ScriptedDialogs : public MessageBoxes, public FileDialogBackend
{
public:
    enum class Kind { Message, OpenDialog, SaveDialog, Secret };

    struct Call
    {
        Kind kind;
        QString title;
        QString text; // the message, or the dialog's initial folder
        MessageStyle style = MessageStyle::Ok;
    };

    // A message box; `text` empty means any text (read it from calls() afterwards).
    ScriptedDialogs &expectMessage(const QString &text, MessageStyle style, MessageAnswer answer = MessageAnswer::Ok);
    ScriptedDialogs &expectQuestion(const QString &text, bool yes);
    ScriptedDialogs &expectFailureReport(const QString &text = QString());
    // A file dialog that hands back `fileName` (empty: the user cancelled). With `folder`,
    // the dialog must open there.
    ScriptedDialogs &expectOpenDialog(const QString &fileName, std::optional<QString> folder = {});
    ScriptedDialogs &expectSaveDialog(const QString &fileName, std::optional<QString> folder = {});
    // A save dialog given an existing file's name, which asks whether to replace it, as the
    // system's dialog does: `replace` gives the name, else the user answered no and cancelled.
    // A plain expectSaveDialog() given an existing file is a problem: the dialog would have asked.
    ScriptedDialogs &expectSaveDialogReplacing(const QString &fileName, bool replace,
                                              std::optional<QString> folder = {});
    // A password asked after `prompt` (empty: any), answered with `secret` (nothing: cancelled).
    ScriptedDialogs &expectSecret(const QString &prompt, std::optional<QString> secret);

    MessageAnswer show(const QString &title, const QString &text, MessageStyle style) override;
    QString chooseFileToOpen(const QString &initialFolder) override;
    QString chooseFileToSave(const QString &initialFolder) override;
    std::optional<QString> askSecret(const QString &prompt) override;

    const QList<Call> &calls() const { return m_calls; }
    bool finished() const { return m_problems.isEmpty() && m_expected.isEmpty(); }
    QString report() const;

private:
    struct Expected
    {
        Kind kind;
        QString text;
        MessageStyle style;
        MessageAnswer answer;
        QString fileName;
        std::optional<QString> folder;
        std::optional<bool> replace; // for a save dialog given an existing file
        std::optional<QString> secret = {};
    };

    std::optional<Expected> next(Kind kind, const QString &what);
    QString dialog(Kind kind, const QString &initialFolder);

    QList<Expected> m_expected;
    QList<Call> m_calls;
    QStringList m_problems;
};

#define VERIFY_SCRIPT_DONE(dialogs) QVERIFY2((dialogs).finished(), qPrintable((dialogs).report()))
