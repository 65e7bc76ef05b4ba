// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerCheckCommand.h"

#include "core/AppState.h"
#include "core/Failure.h"
#include "core/MessageBoxes.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "preview/ServerKindChoice.h"
#include "preview/ShebangLine.h"
#include "publish/PublishCommand.h"
#include "publish/PublishJob.h"
#include "publish/WindowQuestions.h"
#include "settings/UserSettings.h"

#include <Qsci/qscilexerperl.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

// Checks the script in the pane against what a web server needs of it, on a worker thread, and
// lists the findings with links that fix them. Check() copies its input on the window's thread,
// the worker fills two shared results, and the thread's finished signal hands them to report(),
// which keeps the findings under a new run number. A clicked fix link brings that number and an
// index back, and applyFix() changes the pane or the file. The members that describe a run are
// reset by Check(), so stop() has to end the run before it first.
ServerCheckCommand::ServerCheckCommand(const AppState &state, EditorPane &pane, DocumentCommands &document,
                                       MessageBoxes &boxes, OnDemand<OutputPanel> &panel)
    : m_state(state),
      m_pane(pane),
      m_document(document),
      m_boxes(boxes),
      m_panel(panel),
      m_questions(std::make_unique<WindowQuestions>(*this, boxes))
{
    panel.whenMade([this](OutputPanel &made) {
        connect(&made, &QTextBrowser::anchorClicked, this, [this, &made](const QUrl &url) {
            if (url.scheme() != QLatin1String(kFixScheme))
                return;
            // The path is the run and the index: "4.2" is the third finding of run 4.
            const QStringList parts = url.path().split(QLatin1Char('.'));
            const int index = parts.value(1).toInt();
            // A link left in the panel by an earlier run carries an older number and does nothing:
            // its index would point into a list that has been replaced since.
            if (parts.value(0).toInt() == m_run && applyFix(index))
                made.replaceLink(url, fixDone(m_findings[index].fix)); // not to be applied twice
        });
    });
}

ServerCheckCommand::~ServerCheckCommand()
{
    // The worker uses m_stop and m_questions through `this`, so it has to end before they are
    // destroyed.
    stop();
}

// Ends the run in progress, if there is one, and blocks until its worker has returned.
void ServerCheckCommand::stop()
{
    if (!m_thread)
        return;
    // The flag is set before the questions are abandoned, so a worker released from a password
    // question already finds it set and does not go on.
    m_stop = true;
    m_questions->abandon(); // a password asked for waits no more
    m_thread->disconnect(this);
    // A QThread must not be destroyed while it runs, so the wait comes before the reset.
    m_thread->wait();
    m_thread.reset();
}

// One style byte for each byte of the text, as the pane's Perl lexer coloured it. Empty when the
// lexer is not the Perl one, because style numbers mean something else in another lexer.
QByteArray ServerCheckCommand::lexerStyles(QsciScintilla &pane)
{
    if (!qobject_cast<QsciLexerPerl *>(pane.lexer()))
        return {};
    const qsizetype length = pane.SendScintilla(QsciScintilla::SCI_GETLENGTH);
    // Scintilla colours text only as far as it has been needed for display; 0 to -1 colours it to
    // the end, so that no stale styles are read below.
    pane.SendScintilla(QsciScintilla::SCI_COLOURISE, 0L, -1L);
    // SCI_GETSTYLEDTEXT gives each byte followed by its style.
    QByteArray cells(2 * length + 2, '\0');
    // The layout Scintilla expects for a text range: start, end and the buffer to fill. The buffer
    // has two bytes more than the cells need, for the two zeros that end the styled text.
    struct
    {
        long cpMin;
        long cpMax;
        char *text;
    } range{0, static_cast<long>(length), cells.data()};
    pane.SendScintilla(QsciScintilla::SCI_GETSTYLEDTEXT, 0UL, &range);
    QByteArray styles(length, '\0');
    // Text and styles alternate: for "my" the cells are m, style, y, style, so the styles come
    // from places 1 and 3.
    for (qsizetype i = 0; i < length; ++i)
        styles[i] = cells[2 * i + 1];
    return styles;
}

// The text of a finding's fix link. Empty for None, for which report() adds no link.
QString ServerCheckCommand::fixCaption(ServerFinding::Fix fix)
{
    switch (fix) {
    case ServerFinding::Fix::LineEndsToLf:
        return QStringLiteral("Преобразовать концы строк в LF");
    case ServerFinding::Fix::RemoveByteOrderMark:
        return QStringLiteral("Убрать BOM");
    case ServerFinding::Fix::SetShebang:
        return QStringLiteral("Поставить строку #!");
    case ServerFinding::Fix::MakeExecutable:
        return QStringLiteral("Сделать исполняемым (chmod 755)");
    case ServerFinding::Fix::None:
        break;
    }
    return {};
}

// What replaces the link once applyFix() has returned true. The fixes made in the pane mention
// Ctrl+Z; the one that changes the file's mode does not, since undo in the editor cannot bring a
// mode back.
QString ServerCheckCommand::fixDone(ServerFinding::Fix fix)
{
    switch (fix) {
    case ServerFinding::Fix::LineEndsToLf:
        return QStringLiteral("[сделано: концы строк теперь LF; Ctrl+Z вернёт прежние]");
    case ServerFinding::Fix::RemoveByteOrderMark:
        return QStringLiteral("[сделано: BOM убран; Ctrl+Z вернёт его]");
    case ServerFinding::Fix::SetShebang:
        return QStringLiteral("[сделано: строка #! поставлена; Ctrl+Z вернёт прежнюю]");
    case ServerFinding::Fix::MakeExecutable:
        return QStringLiteral("[сделано: файл исполняемый (755) и сохранён]");
    case ServerFinding::Fix::None:
        break;
    }
    return {};
}

// Starts a run and returns without waiting for it; the findings arrive later through report(),
// which emits finished(). The early return for a partly loaded text starts nothing and emits
// nothing.
void ServerCheckCommand::Check()
{
    if (!m_document.current().admitsCommand())
        return; // the pane holds only the start of the text
    stop();
    // Whatever the check needs from the pane, the document and the settings is copied here, since
    // the worker must not touch widgets.
    ServerCheckInput input;
    input.text = m_pane.bytes();
    input.styles = lexerStyles(m_pane);
    input.encoding = m_document.current().encoding();
    input.scriptFile = m_document.current().filePath();
    input.documentRoot = m_state.ServerDir;
    input.cgiBinFolder = m_state.CgiBinDir;
    input.serverKind = ServerKindChoice::current();
    {
        const auto settings = UserSettings::open();
        // Whether the key exists is kept apart from its value: a key stored with an empty text
        // still counts as named.
        input.serverPerlNamed = settings->contains(QStringLiteral("ServerCheck/ServerPerl"));
        if (input.serverPerlNamed)
            input.serverPerl = settings->value(QStringLiteral("ServerCheck/ServerPerl")).toString();
        input.runScript = settings->value(QStringLiteral("ServerCheck/RunScript"), true).toBool();
    }
    // Kept for applyFix(), so that a #! line set later is built from the same perl this run was
    // given.
    m_serverPerl = input.serverPerl;
    // The script runs as it is on disk: the pane's unsaved edits are not in that run.
    m_ranSavedFile = input.runScript && !input.scriptFile.isEmpty() && m_document.current().isModified();
    m_stop = false;
    // Cleared before the lookup, so a script that was never saved, or whose folder has no complete
    // target, gets a local check only and shows no answers of an earlier server.
    m_target.reset();
    m_remote = RemoteCheck::Result();
    if (!input.scriptFile.isEmpty()) {
        const std::optional<PublishTarget> target =
            PublishTargets::load(*UserSettings::open(), QFileInfo(input.scriptFile).absolutePath());
        if (target && target->isComplete())
            m_target = target;
    }
    // The folder's publish target names the server the script goes to: its kind counts.
    if (m_target)
        input.serverKind = m_target->serverKind;
    std::optional<RemoteCheck::Input> remote;
    if (m_target) {
        remote = remoteInput(input, *m_target);
        // The password an earlier run left for this address, or an empty one.
        remote->password = m_passwords.value(m_target->address());
        // Pairs with the abandon() in stop(): the same questions object serves each run.
        m_questions->resume();
    }
    // Shared by the worker and the finished handler, so the results live until both are done with
    // them.
    auto result = std::make_shared<QList<ServerFinding>>();
    auto answers = std::make_shared<RemoteCheck::Result>();
    // The input is captured by value, so edits made meanwhile do not reach the worker. The local
    // check goes first; the host is asked only when there is a target and no stop has come in
    // between.
    m_thread.reset(QThread::create([input, remote, result, answers, this] {
        *result = checkForServer(input, m_stop);
        if (remote && !m_stop)
            *answers = RemoteCheck::run(*remote, *m_questions, m_stop);
    }));
    // With `this` as context the handler runs on this object's thread, after the worker's function
    // has returned, so the results are read without a lock.
    connect(m_thread.get(), &QThread::finished, this, [this, result, answers] {
        // finished is emitted shortly before the thread itself ends, so it is waited for before
        // the object is deleted.
        m_thread->wait();
        m_thread.reset();
        m_remote = *answers;
        report(*result);
    });
    m_thread->start();
}

// Turns the local input into what the host is asked about: the text as it would be uploaded, the
// interpreter and switches of its #! line, and the modules it loads. The password is left for
// Check() to fill in.
RemoteCheck::Input ServerCheckCommand::remoteInput(const ServerCheckInput &input, const PublishTarget &target)
{
    RemoteCheck::Input remote;
    remote.target = target;
    remote.knownHosts = PublishCommand::knownHostsPath();
    remote.scriptName = QFileInfo(input.scriptFile).fileName();
    QByteArray saved;
    try {
        saved = encodeFromUtf8(input.text, input.encoding);
    } catch (const Failure &) {
        saved = input.text; // a save would refuse it: the local check says so
    }
    // The text as Publish would send it.
    remote.text = PublishJob::uploadBytes(saved, target.toLf);
    const ShebangLine line = ShebangLine::read(saved.left(1024));
    if (line.present) {
        remote.interpreter = line.cleanInterpreter();
        QList<QByteArray> words = line.switches();
        remote.viaEnv = QFileInfo(QFile::decodeName(remote.interpreter)).fileName() == QLatin1String("env");
        if (remote.viaEnv && !words.isEmpty())
            words.removeFirst(); // "perl" of "/usr/bin/env perl"
        // For "#!/usr/bin/env perl -w" the word "perl" is gone by now and "-w" is kept; a word
        // without a leading dash is no switch and is dropped.
        for (const QByteArray &word : words) {
            if (word.startsWith('-'))
                remote.switches << word;
        }
    }
    remote.runsAsOwner = input.serverKind == ServerKind::ScriptOwner;
    const ScriptNeeds needs = scriptNeeds(input, target.remoteFolder);
    // When the script's library folders cannot be told, no modules are passed on: the host could
    // report one as missing only because it looked in the wrong folders.
    if (!needs.libUnknown) {
        for (const auto &module : needs.modules)
            remote.modules.append({module.name, module.line, module.optional});
        remote.libs = needs.libs;
    }
    return remote;
}

// The codes of this machine's findings that the host's answers replace.
static bool answeredByServer(const QString &code)
{
    // These depend on the machine: its interpreter, its modules, its file modes. A local finding
    // with another code stays in the report beside the host's answers.
    static const QStringList codes{QStringLiteral("interpreter-missing"), QStringLiteral("module"),
                                   QStringLiteral("module-optional"), QStringLiteral("module-deferred"),
                                   QStringLiteral("not-executable"), QStringLiteral("not-readable"),
                                   QStringLiteral("writable"), QStringLiteral("folder-closed"),
                                   QStringLiteral("folder-writable"), QStringLiteral("not-servers-perl")};
    return codes.contains(code);
}

// Writes the host's part of the report, above this machine's findings. Needs m_target to be set.
// The two outcomes without answers return early, and report() has then left the local findings
// unfiltered.
void ServerCheckCommand::reportServer(const QString &scriptPath)
{
    OutputPanel &panel = m_panel.get();
    const QString address = m_target->address();
    const auto line = [&](const QString &html) {
        panel.addHtml(QStringLiteral("<div style=\"margin-left: 12px\">%1</div>").arg(html));
    };
    switch (m_remote.outcome) {
    case RemoteCheck::Outcome::CommandsRefused:
        // Said once for each address, not on every run; a failed connection, below, is reported
        // each time.
        if (!m_saidCommandsRefused.contains(address)) {
            m_saidCommandsRefused.insert(address);
            line(QStringLiteral("Сервер %1: %2. Ниже — ответы этого компьютера.")
                     .arg(address, m_remote.message)
                     .toHtmlEscaped());
        }
        return;
    case RemoteCheck::Outcome::Failed:
        line(QStringLiteral("Сервер %1 не ответил: %2. Ниже — ответы этого компьютера.")
                 .arg(address, m_remote.message)
                 .toHtmlEscaped());
        return;
    case RemoteCheck::Outcome::Checked:
        break;
    }
    panel.addHtml(QStringLiteral("<b>Ответы сервера %1</b>: perl %2 (%3)")
                      .arg(address.toHtmlEscaped(), m_remote.perlPath.toHtmlEscaped(),
                           m_remote.perlVersion.toHtmlEscaped()));
    for (const RemoteCheck::Finding &found : m_remote.findings) {
        QString html;
        // A finding without a line number gets no link.
        if (found.line > 0)
            html += QStringLiteral("<a href=\"%1\">строка %2</a>: ")
                        .arg(OutputPanel::lineLink(scriptPath, found.line).toHtmlEscaped(), QString::number(found.line));
        line(html + QStringLiteral("[сервер] ") + found.text.toHtmlEscaped());
    }
    if (m_remote.syntaxRan)
        panel.addReport(QStringLiteral("perl -c на сервере"),
                        m_remote.syntaxOk ? QStringLiteral("синтаксис в порядке") : QStringLiteral("ошибки"),
                        m_remote.syntax, QStringLiteral("-"), scriptPath);
    panel.addHtml(QStringLiteral("<b>Ответы этого компьютера</b>"));
}

// Runs on the window's thread once the worker is done. It settles the findings and the run number
// first and writes to the panel after that, because the fix links are built from both.
void ServerCheckCommand::report(const QList<ServerFinding> &localFindings)
{
    QList<ServerFinding> findings = localFindings;
    if (m_target && m_remote.outcome == RemoteCheck::Outcome::Checked)
        findings.removeIf([](const ServerFinding &found) { return answeredByServer(found.code); });
    // A password the run hands back is kept for the next run to this address; a rejected one is
    // forgotten, so that it is not sent again.
    if (m_target && !m_remote.password.isEmpty())
        m_passwords.insert(m_target->address(), m_remote.password);
    else if (m_target && m_remote.passwordRejected)
        m_passwords.remove(m_target->address());
    // The filtered list is the one stored: the links' indexes count in it, not in localFindings.
    m_findings = findings;
    ++m_run;
    OutputPanel &panel = m_panel.get();
    panel.reveal();
    const Document &document = m_document.current();
    const QString name = document.isUntitled() ? document.path() : QFileInfo(document.path()).fileName();
    // The server's problems count with this machine's; what it only tells (the modes) does not.
    // Notes are listed, not counted: they say what the check cannot judge.
    qsizetype count = std::count_if(findings.begin(), findings.end(), [](const ServerFinding &found) { return !found.note; });
    // A failed perl -c counts as one problem, however many errors it lists. Two local findings, a
    // host finding whose code ends in "-mode", another that counts and a failed perl -c make 2 + 0
    // + 1 + 1 = 4.
    if (m_target && m_remote.outcome == RemoteCheck::Outcome::Checked) {
        for (const RemoteCheck::Finding &found : m_remote.findings)
            count += found.code.endsWith(QLatin1String("-mode")) || found.code == QLatin1String("file-missing") ? 0 : 1;
        count += m_remote.syntaxRan && !m_remote.syntaxOk ? 1 : 0;
    }
    panel.addHtml(count == 0
                       ? QStringLiteral("<b>Check for server: %1 — ничего не найдено</b>").arg(name.toHtmlEscaped())
                       : QStringLiteral("<b>Check for server: %1 — найдено: %2</b>")
                             .arg(name.toHtmlEscaped())
                             .arg(count));
    if (m_target)
        reportServer(document.path());
    if (m_ranSavedFile)
        panel.addHtml(QStringLiteral("<div style=\"margin-left: 12px\">Заголовки проверены запуском сохранённого "
                                      "файла: правки в окне ещё не сохранены.</div>"));
    for (int i = 0; i < findings.size(); ++i) {
        const ServerFinding &found = findings[i];
        QString html = found.note ? QStringLiteral("Заметка: ") : QString();
        if (found.line > 0)
            html += QStringLiteral("<a href=\"%1\">строка %2</a>: ")
                        .arg(OutputPanel::lineLink(document.path(), found.line).toHtmlEscaped(),
                             QString::number(found.line));
        html += found.text.toHtmlEscaped();
        if (found.fix != ServerFinding::Fix::None)
            html += QStringLiteral(" <a href=\"%1:%2.%3\">[%4]</a>")
                        .arg(QLatin1String(kFixScheme))
                        .arg(m_run)
                        .arg(i)
                        .arg(fixCaption(found.fix).toHtmlEscaped());
        panel.addHtml(QStringLiteral("<div style=\"margin-left: 12px\">%1</div>").arg(html));
    }
    emit finished();
}

// Works on the pane's text as it is now, which may have changed since the check, so the cases that
// edit the pane first look whether there is still something to do. True only when the fix was
// made; on false the link stays and can be clicked again.
bool ServerCheckCommand::applyFix(int index)
{
    if (index < 0 || index >= m_findings.size())
        return false;
    const QByteArray text = m_pane.bytes();
    // The length of the UTF-8 byte order mark, 3 or 0; the first line starts after it.
    const qsizetype bom = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    switch (m_findings[index].fix) {
    case ServerFinding::Fix::None:
        return false;
    case ServerFinding::Fix::LineEndsToLf:
        if (!text.contains('\r'))
            return false;
        m_document.ConvertLineEnds(LineEnd::Lf); // one undo step
        return true;
    case ServerFinding::Fix::RemoveByteOrderMark:
        if (bom == 0)
            return false;
        m_pane.SendScintilla(QsciScintilla::SCI_DELETERANGE, 0UL, 3L);
        return true;
    case ServerFinding::Fix::SetShebang: {
        // Finds the end of the first line without its line end: in "#!perl\r\n" the LF is at 7 and
        // the CR before it moves the end to 6. A text without an LF is one line up to its end.
        qsizetype end = text.indexOf('\n');
        end = end < 0 ? text.size() : end;
        if (end > 0 && text[end - 1] == '\r')
            --end;
        const bool present = text.mid(bom, 2) == "#!";
        const QByteArray first = present ? text.mid(bom, end - bom) : QByteArray();
        QByteArray line = serverShebang(first, m_serverPerl);
        // An inserted line needs a line end of its own, in the document's style. A replaced one
        // keeps the end it has, as the range stops before it.
        if (!present)
            line += m_document.current().lineEnd() == LineEnd::CrLf ? "\r\n" : "\n";
        // With a #! line the range covers that line after the mark; without one it is empty, and
        // the replacement becomes an insertion in front of the text.
        m_pane.SendScintilla(QsciScintilla::SCI_SETTARGETRANGE, static_cast<unsigned long>(bom),
                             static_cast<long>(present ? end : bom));
        m_pane.SendScintilla(QsciScintilla::SCI_REPLACETARGET, static_cast<unsigned long>(line.size()),
                             line.constData());
        return true;
    }
    case ServerFinding::Fix::MakeExecutable: {
        const QString path = m_document.current().path();
        if (m_document.current().isUntitled())
            return false;
        // Asked first because this fix reaches the file on disk and also saves the pane's edits.
        if (!m_boxes.askYesNo(QStringLiteral("Сделать файл %1 исполняемым (режим 755: запись только владельцу) и "
                                             "сохранить его?")
                                  .arg(QFileInfo(path).fileName())))
            return false;
        try {
            QFile file(path);
            // 7 for the owner, given as both Owner and User, and 5 for the group and others, who
            // get no write flag.
            const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                            | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;
            if (!file.setPermissions(mode))
                throw Failure(QStringLiteral("Не удалось изменить права файла %1: %2").arg(path, file.errorString()));
            // Save writes a new file with the old one's mode, now 755, and renames it over.
            m_document.SaveDocument();
        } catch (const Failure &failure) {
            ReportFailure(m_boxes, failure.description());
            return false;
        }
        return true;
    }
    }
    return false;
}
