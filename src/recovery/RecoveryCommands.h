// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecoveryCheck.h"
#include "RecoveryOffers.h"

class DocumentCommands;
class MessageBoxes;
class RecoveryBar;
class RecoveryKeeper;
class QWidget;

// What the recovery bar's choices do: the texts that earlier runs left, offered one after
// another at start, and the one note that copies cannot be written.
class RecoveryCommands
{
public:
    RecoveryCommands(RecoveryKeeper &keeper, DocumentCommands &document, MessageBoxes &boxes, RecoveryBar &bar,
                     QWidget *dialogOwner);

    // At start: looks for copies off the window's thread, and shows the first, if any, once
    // the check is done.
    void offer();
    // The check that offer() started is still under way.
    bool checking() const { return m_check.isRunning(); }

    // The choices.
    void Restore();
    void ShowDifferences();
    void Discard();
    void Later();

    // A copy could not be written: said in the bar once the offers are through.
    void writeFailed(const QString &reason);

    const RecoveryOffers &offers() const { return m_offers; }

private:
    void showCurrent();
    QString differences() const;

    RecoveryKeeper &m_keeper;
    DocumentCommands &m_document;
    MessageBoxes &m_boxes;
    RecoveryBar &m_bar;
    QWidget *m_dialogOwner;
    RecoveryOffers m_offers;
    QString m_failure;
    RecoveryCheck m_check; // last: stopped before anything it reports to goes
};
