// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryCommands.h"

#include "core/LineDiff.h"
#include "RecoveryBar.h"
#include "widgets/TextDifferences.h"
#include "RecoveryKeeper.h"
#include "core/Failure.h"
#include "core/MessageBoxes.h"
#include "core/ReportFailure.h"
#include "document/DocumentCommands.h"

#include <QDir>

// Takes the texts kept from earlier runs from the check that finds them to the user's decision.
// offer() starts the check, its finds go into m_offers, and showCurrent() puts the current one in
// the bar, whose signals lead to the four choices. A choice that settles an offer changes m_offers
// and calls showCurrent() again, so the bar follows the state. A failed write reported by the
// keeper waits in m_failure until no offer is left.
RecoveryCommands::RecoveryCommands(RecoveryKeeper &keeper, DocumentCommands &document, MessageBoxes &boxes,
                                   RecoveryBar &bar, QWidget *dialogOwner)
    : m_keeper(keeper),
      m_document(document),
      m_boxes(boxes),
      m_bar(bar),
      m_dialogOwner(dialogOwner),
      m_offers(keeper.store(), keeper.id()),
      m_check(keeper.store(), keeper.id())
{
    QObject::connect(&bar, &RecoveryBar::restoreChosen, &bar, [this] { Restore(); });
    QObject::connect(&bar, &RecoveryBar::differencesChosen, &bar, [this] { ShowDifferences(); });
    QObject::connect(&bar, &RecoveryBar::discardChosen, &bar, [this] { Discard(); });
    QObject::connect(&bar, &RecoveryBar::laterChosen, &bar, [this] { Later(); });
    QObject::connect(&keeper, &RecoveryKeeper::writeFailed, &bar, [this](const QString &reason) { writeFailed(reason); });
}

void RecoveryCommands::offer()
{
    m_check.start([this](RecoveryCheck::Offers found) {
        m_offers.adopt(std::move(found));
        showCurrent();
    });
}

void RecoveryCommands::showCurrent()
{
    // An offer without a decoded copy is one the check could not read: it has no text to restore
    // or compare, so the bar gives only the discard choice.
    if (!m_offers.isEmpty()) {
        m_bar.showMessage(m_offers.message(), m_offers.current().copy ? RecoveryBar::Choices::All
                                                                      : RecoveryBar::Choices::DiscardOnly);
    } else if (!m_failure.isEmpty()) {
        m_bar.showMessage(QStringLiteral("Копия несохранённого текста не записана (%1). Правка идёт как обычно; "
                                         "сохраните текст командой Save.")
                              .arg(m_failure),
                          RecoveryBar::Choices::None);
    } else {
        m_bar.hideBar();
    }
}

void RecoveryCommands::writeFailed(const QString &reason)
{
    m_failure = reason;
    showCurrent();
}

void RecoveryCommands::Restore()
{
    if (m_offers.isEmpty() || !m_offers.current().copy)
        return;
    QByteArray text;
    try {
        // The text is rebuilt before the document is touched, so a journal that does not fit its
        // base leaves the open text as it is.
        text = m_offers.recoveredText();
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return; // the copy stays, offered
    }
    // Both references point into m_offers, so the offer is removed only after the keeper has been
    // given what it needs.
    const RecoveryOffers::Offer &offer = m_offers.current();
    const RecoveryCopy &copy = *offer.copy;
    if (!m_document.Recover(copy.path, text, copy.lineEnd, copy.encoding, m_keeper.hasUnsavedChanges(),
                            !offer.diskChanged))
        return;
    // A journal over an unchanged file is carried on: with a base of 1000 bytes and 20 inserted,
    // the keeper gets base 1000, text 1020 and the old journal. Otherwise the recovered text
    // becomes the base itself: 1020, 1020 and an empty journal.
    const bool goOn = copy.kind == RecoveryCopy::Kind::Journal && !offer.diskChanged;
    const DiskFingerprint disk = copy.untitled() ? DiskFingerprint() : DiskFingerprint::of(copy.path);
    m_keeper.recovered({copy.path, copy.encoding, copy.lineEnd, goOn ? copy.baseLength : text.size()}, text.size(),
                       disk, goOn ? m_offers.journal() : QByteArray());
    m_offers.remove(); // the text is in this run's own copy now
    showCurrent();
}

QString RecoveryCommands::differences() const
{
    const RecoveryCopy &copy = *m_offers.current().copy;
    const QString when = copy.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString onDisk = copy.untitled() ? QStringLiteral("(файла нет: текст не сохранялся)")
                                           : QStringLiteral("на диске: %1").arg(QDir::toNativeSeparators(copy.path));
    return LineDiff::unified(m_offers.diskText(), m_offers.recoveredText(), onDisk,
                             QStringLiteral("несохранённый текст от %1").arg(when));
}

void RecoveryCommands::ShowDifferences()
{
    if (m_offers.isEmpty() || !m_offers.current().copy)
        return;
    QString diff;
    try {
        diff = differences();
    } catch (const Failure &failure) {
        ReportFailure(m_boxes, failure.description());
        return;
    }
    TextDifferences dialog(diff, m_dialogOwner);
    dialog.exec();
}

void RecoveryCommands::Discard()
{
    // Unlike Restore(), this asks for no decoded copy: an unreadable one can be discarded too, as
    // the question needs only its file name.
    if (m_offers.isEmpty())
        return;
    if (!m_boxes.askYesNo(QStringLiteral("Отбросить несохранённый текст? Копия будет удалена: %1")
                              .arg(m_offers.current().file)))
        return;
    m_offers.remove();
    showCurrent();
}

void RecoveryCommands::Later()
{
    // With no offer left, the bar was showing the failure note; unless m_failure is cleared,
    // showCurrent() would bring the note straight back.
    if (m_offers.isEmpty())
        m_failure.clear(); // the note was read
    else
        m_offers.keep();
    showCurrent();
}
