// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecoveryStore.h"

#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The copies that earlier runs left and no running program writes, offered one after another.
// Each is locked while it is offered, so that no other start offers it too.
class RecoveryOffers
{
public:
    RecoveryOffers(RecoveryStore store, QString ownId);

    struct Offer
    {
        QString id;
        QString file;                     // the copy's file, for the user
        std::optional<RecoveryCopy> copy; // none: the copy could not be read
        QString problem;                  // why not
        bool diskChanged = false;         // the script on disk is not what the copy was made from
        std::shared_ptr<QLockFile> lock;
    };

    // Looks for copies, on this thread, as RecoveryCheck::run() does.
    void find();
    // The offers a RecoveryCheck found, in place of any before.
    void adopt(std::vector<Offer> offers);

    bool isEmpty() const { return m_offers.empty(); }
    const Offer &current() const { return m_offers.front(); }
    // What the bar says about the current offer.
    QString message() const;

    // The current copy's text as the pane holds it: the copy's text, or its journal replayed
    // on the file on disk. Throws a Failure when it cannot be had.
    QByteArray recoveredText() const;
    // The journal to go on with after a recovery: the copy's, if it is one.
    QByteArray journal() const;
    // The script on disk as the pane would show it; empty for a document never saved.
    QByteArray diskText() const;

    // The user's choices: the copy removed (discarded, or recovered and copied again), or
    // kept for a later start. Each goes on to the next offer.
    void remove();
    void keep();

private:
    void next();

    RecoveryStore m_store;
    QString m_ownId;
    std::vector<Offer> m_offers;
};
