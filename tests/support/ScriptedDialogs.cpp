// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedDialogs.h"

#include "core/AppState.h"

#include <QFileInfo>

namespace {

// Plays back a test's script of dialogs. The expect functions queue what should be asked, with its
// answer; show(), dialog() and askSecret() log the call, take the front of the queue through
// next() and compare the details. A mismatch does not stop the test: it is noted in m_problems and
// the command still gets an answer, so one run can gather several problems. report() lists them
// along with the expectations left over.
QString kindName(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Message:
        return QStringLiteral("message box");
    case ScriptedDialogs::Kind::OpenDialog:
        return QStringLiteral("open dialog");
    case ScriptedDialogs::Kind::Secret:
        return QStringLiteral("password prompt");
    case ScriptedDialogs::Kind::SaveDialog:
        break;
    }
    return QStringLiteral("save dialog");
}

} // namespace

ScriptedDialogs &ScriptedDialogs::expectMessage(const QString &text, MessageStyle style, MessageAnswer answer)
{
    m_expected.append({Kind::Message, text, style, answer, QString(), std::nullopt, {}});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::expectQuestion(const QString &text, bool yes)
{
    return expectMessage(text, MessageStyle::YesNoQuestion, yes ? MessageAnswer::Yes : MessageAnswer::No);
}

// The OkQuestion style is part of the expectation, so a failure shown in another style is a
// problem even when `text` is empty.
ScriptedDialogs &ScriptedDialogs::expectFailureReport(const QString &text)
{
    return expectMessage(text, MessageStyle::OkQuestion);
}

ScriptedDialogs &ScriptedDialogs::expectOpenDialog(const QString &fileName, std::optional<QString> folder)
{
    m_expected.append({Kind::OpenDialog, QString(), MessageStyle::Ok, MessageAnswer::Ok, fileName, folder, {}});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::expectSaveDialog(const QString &fileName, std::optional<QString> folder)
{
    m_expected.append({Kind::SaveDialog, QString(), MessageStyle::Ok, MessageAnswer::Ok, fileName, folder, {}});
    return *this;
}

// Setting `replace` at all, to yes or no, states that the file exists when the dialog is shown;
// dialog() checks that.
ScriptedDialogs &ScriptedDialogs::expectSaveDialogReplacing(const QString &fileName, bool replace,
                                                            std::optional<QString> folder)
{
    m_expected.append({Kind::SaveDialog, QString(), MessageStyle::Ok, MessageAnswer::Ok, fileName, folder, replace});
    return *this;
}

ScriptedDialogs &ScriptedDialogs::expectSecret(const QString &prompt, std::optional<QString> secret)
{
    // `secret` is filled in by name because it is the last member, after the file dialog's fields,
    // which a prompt leaves empty.
    Expected expected{Kind::Secret, prompt, MessageStyle::Ok, MessageAnswer::Ok, QString(), std::nullopt, std::nullopt};
    expected.secret = std::move(secret);
    m_expected.append(expected);
    return *this;
}

std::optional<QString> ScriptedDialogs::askSecret(const QString &prompt)
{
    m_calls.append({Kind::Secret, QString(), prompt, MessageStyle::Ok});
    const auto expected = next(Kind::Secret, prompt);
    // An unplanned prompt counts as cancelled, so the command under test can go on to its end.
    if (!expected)
        return std::nullopt;
    if (!expected->text.isEmpty() && expected->text != prompt)
        m_problems << QStringLiteral("expected the prompt \"%1\", got \"%2\"").arg(expected->text, prompt);
    return expected->secret;
}

// Takes one expectation per call, even when its kind is wrong, so a single mistaken dialog uses up
// its own place in the script. With "open, save" queued, a message box consumes the open
// expectation and the save one is still next. Nothing is returned for an empty queue or a wrong
// kind, and callers then fall back to a neutral answer.
std::optional<ScriptedDialogs::Expected> ScriptedDialogs::next(Kind kind, const QString &what)
{
    if (m_expected.isEmpty()) {
        m_problems << QStringLiteral("unexpected %1: %2").arg(kindName(kind), what);
        return std::nullopt;
    }
    Expected expected = m_expected.takeFirst();
    if (expected.kind != kind) {
        m_problems << QStringLiteral("expected a %1, got a %2: %3").arg(kindName(expected.kind), kindName(kind), what);
        return std::nullopt;
    }
    return expected;
}

MessageAnswer ScriptedDialogs::show(const QString &title, const QString &text, MessageStyle style)
{
    // Logged before the script is consulted, so calls() also holds the boxes nobody expected.
    m_calls.append({Kind::Message, title, text, style});
    const auto expected = next(Kind::Message, text);
    if (!expected)
        return MessageAnswer::Ok;
    if (title != kApplicationTitle)
        m_problems << QStringLiteral("message box titled \"%1\"").arg(title);
    if (!expected->text.isEmpty() && expected->text != text)
        m_problems << QStringLiteral("expected the message \"%1\", got \"%2\"").arg(expected->text, text);
    // The styles appear as their enum numbers. The scripted answer is returned even after a
    // mismatch in title, text or style.
    if (expected->style != style)
        m_problems << QStringLiteral("message \"%1\" has style %2, expected %3")
                          .arg(text)
                          .arg(int(style))
                          .arg(int(expected->style));
    return expected->answer;
}

// The common part of both file dialogs. An empty result means cancelled, and it is also what an
// unexpected dialog gets.
QString ScriptedDialogs::dialog(Kind kind, const QString &initialFolder)
{
    m_calls.append({kind, QString(), initialFolder, MessageStyle::Ok});
    const auto expected = next(kind, initialFolder);
    if (!expected)
        return QString();
    // The folders are compared as plain text, so separators and a trailing slash count.
    if (expected->folder && *expected->folder != initialFolder)
        m_problems << QStringLiteral("%1 opened in \"%2\", expected \"%3\"")
                          .arg(kindName(kind), initialFolder, *expected->folder);
    if (kind != Kind::SaveDialog)
        return expected->fileName;
    // The save dialog's own question about a file that exists.
    const bool exists = !expected->fileName.trimmed().isEmpty() && QFileInfo::exists(expected->fileName);
    if (exists && !expected->replace)
        m_problems << QStringLiteral("the save dialog would have asked whether to replace %1").arg(expected->fileName);
    if (!exists && expected->replace)
        m_problems << QStringLiteral("the save dialog cannot ask about %1, which does not exist").arg(expected->fileName);
    // `replace` has three states: unset and true both give the name, and just an explicit false
    // gives the empty name of a cancelled dialog. Comparing with false matters here, since testing
    // !replace would mean "unset".
    return expected->replace == false ? QString() : expected->fileName;
}

QString ScriptedDialogs::chooseFileToOpen(const QString &initialFolder)
{
    return dialog(Kind::OpenDialog, initialFolder);
}

QString ScriptedDialogs::chooseFileToSave(const QString &initialFolder)
{
    return dialog(Kind::SaveDialog, initialFolder);
}

QString ScriptedDialogs::report() const
{
    QStringList lines = m_problems;
    // `text` is empty for file dialogs, so an unused one shows up by its kind alone, as in "never
    // shown: open dialog".
    for (const Expected &expected : m_expected)
        lines << QStringLiteral("never shown: %1 %2").arg(kindName(expected.kind), expected.text);
    return lines.join(QLatin1Char('\n'));
}
