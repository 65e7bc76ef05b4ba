// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishCommand.h"

#include "PublishQuestions.h"
#include "PublishTargetDialog.h"
#include "ServedPageNotes.h"
#include "WindowQuestions.h"
#include "ServerCopyQuestion.h"
#include "core/Failure.h"
#include "core/LineDiff.h"
#include "core/MessageBoxes.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"
#include "document/ProgressRow.h"
#include "editor/EditorPane.h"
#include "output/OutputPanel.h"
#include "settings/UserSettings.h"
#include "widgets/TextDifferences.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>


// Publishes the current document from its window: the document is saved, a target is loaded or
// asked for, and a PublishJob works in a thread of its own, whose end comes back to this object as
// a queued call. One thread member serves both publishing and reading the server's log again, so
// the destructor ends either in the same way. Passwords by address and folders marked by a failed
// publish are kept in members, while targets and stamps go through the settings store. After a
// successful publish to a target with a public address, the page is kept so that the panel's link
// can read the log again.
PublishCommand::PublishCommand(DocumentCommands &document, EditorPane &pane, FileDialogBackend &files,
                               MessageBoxes &boxes, OnDemand<OutputPanel> &panel, ProgressRow &progressRow,
                               QWidget *window)
    : m_document(document),
      m_pane(pane),
      m_files(files),
      m_boxes(boxes),
      m_panel(panel),
      m_progressRow(progressRow),
      m_window(window),
      m_questions(std::make_unique<WindowQuestions>(
          *this, boxes, [this](const QString &text, const QByteArray &serverCopy) {
              return askAboutServerCopy(text, serverCopy);
          }))
{
    // «Открыть на сервере»: the published page in the desktop's browser.
    // «Журнал сервера»: the log read again.
    panel.whenMade([this](OutputPanel &made) {
        connect(&made, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
            else if (url.scheme() == QLatin1String(kLogScheme))
                readServerLog();
        });
    });
}

PublishCommand::~PublishCommand()
{
    // Null once the finished handler has run, or when nothing was started.
    if (!m_thread)
        return;
    cancel();
    // Before the wait, which has no time limit: a thread still waiting for an answer from this
    // window would otherwise hold it up. The thread uses the job and the questions through plain
    // pointers, so it has to end before the members are destroyed.
    m_questions->abandon();
    m_thread->wait();
    delete m_thread;
}

QString PublishCommand::knownHostsPath()
{
    return QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
}

void PublishCommand::cancel()
{
    // There is a job only while publishing; during a log read this does nothing.
    if (m_job)
        m_job->cancel();
}

void PublishCommand::Publish()
{
    if (isRunning() || !m_document.current().admitsCommand())
        return;
    PublishTarget target;
    QString path;
    try {
        // Saved first, because the job is given the path of the file on disk and not the pane's
        // text.
        if (m_document.SaveDocument() != DocumentCommands::SaveResult::Saved)
            return;
        path = m_document.current().path();
        if (!chooseTarget(QFileInfo(path).absolutePath(), target))
            return;
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    start(target, path);
}

void PublishCommand::EditTarget()
{
    const QString path = m_document.current().filePath();
    if (path.isEmpty()) {
        m_boxes.tell(QStringLiteral("Цель публикации задаётся для папки скрипта: сначала сохраните его."));
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    try {
        std::unique_ptr<QSettings> store = UserSettings::open();
        PublishTarget target;
        // A cancelled dialog leaves the folder's mark in place, so the next publish asks again.
        if (askTarget(*store, folder, PublishTargets::load(*store, folder), target))
            m_failedFolders.remove(folder); // changed by the user: the next publish tries it
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
    }
}

bool PublishCommand::chooseTarget(const QString &folder, PublishTarget &target)
{
    std::unique_ptr<QSettings> store = UserSettings::open();
    const std::optional<PublishTarget> known = PublishTargets::load(*store, folder);
    // A complete target is used without a question unless its folder is marked as failed; then the
    // dialog opens with the known values for the user to correct.
    if (known && known->isComplete() && !m_failedFolders.contains(folder)) {
        target = *known;
        return true;
    }
    return askTarget(*store, folder, known, target);
}

bool PublishCommand::askTarget(QSettings &store, const QString &folder, const std::optional<PublishTarget> &known,
                               PublishTarget &target)
{
    PublishTarget proposal = PublishTargetDialog::proposal();
    PublishTargets::takePreviewChoices(store, proposal);
    // The proposal fills the dialog just for a folder without a stored target; an incomplete
    // stored one is shown as it is.
    PublishTargetDialog dialog(known.value_or(proposal), folder, m_files, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    target = dialog.target();
    PublishTargets::save(store, folder, target);
    // QSettings reports a failed write through its status and throws nothing, so it is turned into
    // a Failure here, which Publish and EditTarget catch and show.
    if (store.status() != QSettings::NoError)
        throw Failure(QStringLiteral("Не удалось записать цель публикации в %1.")
                          .arg(QDir::toNativeSeparators(UserSettings::path())));
    return true;
}

void PublishCommand::start(const PublishTarget &target, const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    PublishJob::Request request;
    request.target = target;
    request.localPath = path;
    request.knownHosts = knownHostsPath();
    // The stamp kept by the last successful publish to this same remote path; ended() stores the
    // new one under the same key.
    request.lastStamp = PublishTargets::lastStamp(*UserSettings::open(), target, target.remotePath(fileName));
    // Empty when no password is kept for the address. Folders that publish to one address share
    // its password.
    request.password = m_passwords.value(target.address());
    request.connectSeconds = m_connectSeconds;

    // The job's thread reports through queued calls on this object, in order.
    PublishJob::Events events;
    // The text is captured by value, since the queued call runs after the job's own call has
    // returned.
    events.step = [this](const QString &text) {
        QMetaObject::invokeMethod(this, [this, text] { m_panel.get().addNote(text); }, Qt::QueuedConnection);
    };
    events.progress = [this](quint64 sent, quint64 total) {
        // An empty file counts as done, which also avoids a division by zero; 512 of 2048 bytes
        // gives 25.
        const int percent = total == 0 ? 100 : int(sent * 100 / total);
        QMetaObject::invokeMethod(
            this,
            [this, percent] {
                m_progressRow.taskProgress(percent);
                emit progress(percent);
            },
            Qt::QueuedConnection);
    };
    // Set before the thread starts: the question about the server's copy, asked while the job
    // runs, reads both through documentForm() and showServerDifferences().
    m_publishing = target;
    m_publishingTo = target.remotePath(fileName);
    m_job = std::make_unique<PublishJob>(request, *m_questions, events);
    // With a public address: the page as the server serves it, once the script is in place.
    std::shared_ptr<ServedPage> page;
    if (!target.publicAddress.isEmpty()) {
        // Shared by the job's two steps and the finished handler, which needs the page after the
        // job is gone.
        page = std::make_shared<ServedPage>(target, fileName);
        m_job->setSessionSteps([page](SftpFiles &files) { page->beforeUpload(files); },
                               [page](SftpFiles &files) { page->afterPublish(files); });
    }
    m_panel.get().reveal();
    m_panel.get().addNote(QStringLiteral("Публикация %1 → %2:%3").arg(fileName, target.address(), target.remotePath(fileName)));
    m_progressRow.taskStarted(QStringLiteral("Публикуется"), fileName, [this] { cancel(); });

    // The thread writes the result and the handler reads it after wait(), so it needs no lock.
    auto result = std::make_shared<PublishJob::Result>();
    // Stays valid for the thread's whole run, because m_job is reset only after the wait.
    PublishJob *job = m_job.get();
    m_thread = QThread::create([job, result] { *result = job->run(); });
    connect(m_thread, &QThread::finished, this, [this, target, path, result, page] {
        // Waited for, not left to a later deleteLater: a window closed at once would leave it.
        m_thread->wait();
        delete m_thread;
        // Cleared with the job before ended() emits finished, so a slot of that signal finds no
        // run in progress.
        m_thread = nullptr;
        m_job.reset();
        m_progressRow.taskEnded();
        ended(target, path, *result);
        // A failed, declined or cancelled publish leaves the previous page in place, and the log
        // link goes on reading that one.
        if (page && result->outcome == PublishJob::Outcome::Published) {
            m_lastPage = page;
            m_lastTarget = target;
            m_lastPath = path;
            showServedPage(m_panel.get(), page->report(), path, QLatin1String(kLogScheme) + QStringLiteral(":last"));
        }
    }, Qt::QueuedConnection);
    m_thread->start();
}

void PublishCommand::ended(const PublishTarget &target, const QString &path, const PublishJob::Result &result)
{
    const QString folder = QFileInfo(path).absolutePath();
    // A rejected password is dropped even when the result carries one, so the next run does not
    // begin with it.
    if (result.passwordRejected)
        m_passwords.remove(target.address());
    else if (!result.password.isEmpty())
        m_passwords.insert(target.address(), result.password);

    switch (result.outcome) {
    case PublishJob::Outcome::Published:
        m_failedFolders.remove(folder);
        // The stamp is dereferenced without a test: a Published result has to carry one.
        PublishTargets::rememberStamp(*UserSettings::open(), target, target.remotePath(QFileInfo(path).fileName()),
                                      *result.stamp);
        m_panel.get().addNote(result.message);
        break;
    // Neither outcome changes the folder's mark: after a cancel, a target that worked before is
    // used again without the dialog.
    case PublishJob::Outcome::Declined:
    case PublishJob::Outcome::Cancelled:
        m_panel.get().addNote(result.message);
        break;
    case PublishJob::Outcome::Failed:
        // Makes chooseTarget() show the dialog at the next publish, until a publish succeeds or
        // EditTarget is accepted.
        m_failedFolders.insert(folder);
        m_panel.get().addNote(result.message, OutputPanel::Note::Failure);
        ReportFailure(m_boxes, QStringLiteral("Публикация не удалась.\n\n%1").arg(result.message));
        break;
    }
    emit finished(result.outcome);
}

void PublishCommand::readServerLog()
{
    // The page is null until a publish to a target with a public address has succeeded.
    if (isRunning() || !m_lastPage)
        return;
    const std::shared_ptr<ServedPage> page = m_lastPage;
    const PublishTarget target = m_lastTarget;
    const QString path = m_lastPath;
    const QString knownHosts = knownHostsPath();
    // The password and the failure text are shared with the thread, and the handler reads them
    // only after the wait.
    auto password = std::make_shared<QString>(m_passwords.value(target.address()));
    auto failure = std::make_shared<QString>();
    m_panel.get().addNote(QStringLiteral("Журнал ошибок сервера %1…").arg(target.address()));
    WindowQuestions *questions = m_questions.get();
    m_thread = QThread::create([=] {
        // An exception leaving the thread's function would end the program, so a Failure is
        // carried to the window's thread as text.
        try {
            page->readLogAgain(knownHosts, *questions, *password);
        } catch (const Failure &failed) {
            *failure = failed.description();
        }
    });
    connect(m_thread, &QThread::finished, this, [this, page, path, password, failure, target] {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        // Kept for the next publish or log read at this address; an empty one does not replace
        // what is stored.
        if (!password->isEmpty())
            m_passwords.insert(target.address(), *password);
        if (!failure->isEmpty())
            m_panel.get().addNote(failure->prepend(QStringLiteral("Журнал не прочитан: ")), OutputPanel::Note::Failure);
        else
            showServerLog(m_panel.get(), page->report(), path);
        emit serverLogShown();
    }, Qt::QueuedConnection);
    m_thread->start();
}

ServerCopy::Form PublishCommand::documentForm() const
{
    // Encoding and line end are those of the document at the time of the call, while toLf comes
    // from the target being published.
    return {m_document.current().encoding(), m_pane.lineEnd(), m_publishing.toLf};
}

// True lets the server's copy be replaced; both other choices give false, and taking the copy
// changes the pane first.
bool PublishCommand::askAboutServerCopy(const QString &text, const QByteArray &serverCopy)
{
    const ServerCopy::Form form = documentForm();
    // Bytes that do not decode in the document's encoding could not be put into the pane, so the
    // dialog is told and given the reason to show.
    const bool readable = ServerCopy::readable(serverCopy, form.encoding);
    ServerCopyQuestion question(text, readable,
                                QStringLiteral("Копия на сервере не в кодировке документа (%1): взять её нельзя.")
                                    .arg(encodingName(form.encoding)),
                                m_window);
    // The captured references hold because exec() below returns only after the question is closed.
    // The differences open on top of it, and the user can still choose afterwards.
    connect(&question, &ServerCopyQuestion::differencesChosen, &question,
            [this, &question, &serverCopy] { showServerDifferences(serverCopy, &question); });
    question.exec();
    switch (question.choice()) {
    case ServerCopyQuestion::Choice::Replace:
        return true;
    case ServerCopyQuestion::Choice::TakeServerCopy:
        takeServerCopy(serverCopy);
        return false;
    case ServerCopyQuestion::Choice::Keep:
        break;
    }
    return false;
}

void PublishCommand::showServerDifferences(const QByteArray &serverCopy, QWidget *owner)
{
    const ServerCopy::Form form = documentForm();
    // The server's side goes first, so "-" marks its lines and "+" the pane's, as the dialog's
    // heading says.
    const QString diff = LineDiff::unified(ServerCopy::serverSide(serverCopy, form), ServerCopy::paneSide(m_pane.bytes(), form),
                                           QStringLiteral("на сервере: %1:%2").arg(m_publishing.address(), m_publishingTo),
                                           QStringLiteral("текст в окне"));
    TextDifferences dialog(diff.isEmpty() ? QStringLiteral("Отличий нет: копия на сервере совпадает с текстом в окне.") : diff,
                           QStringLiteral("Korvel: копия на сервере и текст в окне"),
                           QStringLiteral("«-» — строка копии на сервере, «+» — строка текста в окне:"), owner);
    dialog.exec();
}

void PublishCommand::takeServerCopy(const QByteArray &serverCopy)
{
    const ServerCopy::Form form = documentForm();
    try {
        // Only the pane changes, and as an undoable edit; the file on disk keeps the user's text
        // until the next save. On a Failure the note below is not written.
        m_pane.replaceUndoably(ServerCopy::forPane(serverCopy, form), form.lineEnd);
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    // Every edit the replacement made is told (recovery keeps the unsaved text).
    m_pane.reportPendingEdits();
    m_panel.get().addNote(QStringLiteral("В окно взята копия %1 с сервера; она не сохранена, Ctrl+Z вернёт ваш текст.")
                              .arg(m_publishingTo));
}
