// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskFollow.h"

#include "DiskChangeBar.h"
#include "DocumentCommands.h"
#include "DocumentFile.h"
#include "core/Failure.h"
#include "core/LineDiff.h"
#include "core/ReportFailure.h"
#include "editor/EditorPane.h"
#include "widgets/TextDifferences.h"

#include <QDir>

// Compares the shown file's stamp with the one the document holds, and either reads the file
// again, raises the bar or hides it. check() is the centre: the watch, a new document name and the
// end of a read or save lead to it, and the bar's buttons lead to the three choices. The document
// owns the known stamp, while this class only remembers which changed state the user chose to
// keep.
DiskFollow::DiskFollow(DocumentCommands &commands, EditorPane &pane, DiskChangeBar &bar, MessageBoxes &boxes,
                       QWidget *dialogOwner)
    : m_commands(commands),
      m_pane(pane),
      m_bar(bar),
      m_boxes(boxes),
      m_dialogOwner(dialogOwner)
{
    const Document &document = m_commands.current();
    connect(&m_watch, &DiskWatch::mayHaveChanged, this, &DiskFollow::check);
    connect(&document, &Document::pathChanged, this, [this] {
        // The choice to keep the text was made for the document as it was named before, so it must
        // not silence a change now.
        m_kept.reset();
        check();
    });
    connect(&document, &Document::stateChanged, this, [this] {
        // The state also changes with ordinary edits; the flag lets through only a check that was
        // put off.
        if (m_checkWhenIdle && !m_commands.current().isReadingOrWriting())
            check();
    });
    connect(&bar, &DiskChangeBar::rereadChosen, this, &DiskFollow::Reread);
    connect(&bar, &DiskChangeBar::differencesChosen, this, &DiskFollow::ShowDifferences);
    connect(&bar, &DiskChangeBar::keepChosen, this, &DiskFollow::KeepMine);
}

void DiskFollow::check()
{
    const Document &document = m_commands.current();
    // Comes before the early returns, so that the watch moves to a new path even when nothing can
    // be compared yet.
    m_watch.follow(document.diskPath());
    // A file read in or written out now is the one to compare with once that is done.
    m_checkWhenIdle = document.isReadingOrWriting();
    // No file, or none known as it was read (a text recovered over a file that changed since).
    if (m_checkWhenIdle || document.diskPath().isEmpty() || !document.diskStamp().exists)
        return m_bar.hideBar();
    const FileStamp now = FileStamp::at(document.diskPath());
    if (now == document.diskStamp())
        return m_bar.hideBar();
    // Tested after the document's own stamp, so a file back in its known state still hides the
    // bar. With no choice made, the empty optional equals no stamp.
    if (now == m_kept)
        return;
    if (!now.exists)
        return m_bar.showMessage(QStringLiteral("Файл %1 удалён или переименован другой программой. Текст остаётся "
                                                "в окне; сохранение запишет его заново.")
                                     .arg(QDir::toNativeSeparators(document.diskPath())),
                                 DiskChangeBar::Choices::KeepOnly);
    // Loading and saving have returned above, so busy here means a change in steps, whose
    // half-changed text must not be replaced.
    if (document.isModified() || document.isBusy())
        return showChanged();
    try {
        // A failure skips the hiding, and the bar then offers to try again.
        m_commands.Reread();
        m_bar.hideBar();
    } catch (const Failure &failure) {
        m_bar.showMessage(QStringLiteral("Файл изменён другой программой, но прочитать его заново не удалось: %1")
                              .arg(failure.description()),
                          DiskChangeBar::Choices::All);
    }
}

void DiskFollow::showChanged()
{
    m_bar.showMessage(QStringLiteral("Файл изменён другой программой: %1. В окне — ваш текст, он не сохранён.")
                          .arg(QDir::toNativeSeparators(m_commands.current().diskPath())),
                      DiskChangeBar::Choices::All);
}

void DiskFollow::Reread()
{
    // The button can be pressed while the document is busy; the refusal leaves a note and the bar
    // stays up.
    if (!m_commands.current().admitsCommand())
        return;
    try {
        m_commands.Reread();
        m_bar.hideBar();
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
    }
}

void DiskFollow::ShowDifferences()
{
    const QString path = m_commands.current().diskPath();
    QString diff;
    try {
        // The file is read afresh as the "before" side, so "-" marks lines only on disk and "+"
        // lines only in the window.
        diff = LineDiff::unified(DocumentFile::read(path).utf8, m_pane.bytes(),
                                 QStringLiteral("на диске: %1").arg(QDir::toNativeSeparators(path)),
                                 QStringLiteral("текст в окне"));
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    TextDifferences dialog(diff, m_dialogOwner);
    dialog.exec();
}

void DiskFollow::KeepMine()
{
    // Only this class's memory changes: the document keeps its old stamp, so changedOnDisk() still
    // reports the difference.
    m_kept = FileStamp::at(m_commands.current().diskPath());
    m_bar.hideBar();
}
