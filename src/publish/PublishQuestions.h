// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a publish asks the user on its way; the window answers through its message boxes, on
// its own thread, while the publish waits.
class PublishQuestions
{
public:
    virtual ~PublishQuestions() = default;
    // The server is not in known_hosts: `text` shows its key's fingerprint. True to trust it.
    virtual bool trustNewHost(const QString &text) = 0;
    // A password or a key's passphrase; nothing when the user cancels.
    virtual std::optional<QString> secret(const QString &prompt) = 0;
    // The remote file is not what the last publish from here left there. True to replace it.
    virtual bool replaceRemote(const QString &text) = 0;
    // The same, with the remote file's bytes at hand to show or take. True to replace it.
    virtual bool replaceServerCopy(const QString &text, const QByteArray &serverCopy)
    {
        Q_UNUSED(serverCopy);
        return replaceRemote(text);
    }
};
