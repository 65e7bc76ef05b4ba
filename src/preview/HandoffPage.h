// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The page a browser is started on: a file that leads it on to an address with a secret in
// it. Every user of the machine can read a program's command line (the process list, /proc),
// so the secret never goes there; the file lies in a folder only the user can enter (the
// runtime folder XDG_RUNTIME_DIR, or one the program makes with mode 0700, another of its own
// when another user took that one's name first; the user's own temporary folder on Windows),
// readable by the user alone, and is removed once used.
class HandoffPage
{
public:
    // Writes a new page leading to `address`; gives its path. Throws a Failure when no
    // private folder or file can be had.
    static QString write(const QString &address);

    // The folder the pages go to, made if needed. Throws a Failure when there is none that
    // only the user can enter.
    static QString folder();

private:
#ifndef _WIN32
    // Where the pages go when the folder of the usual name, `own`, is not the user's alone: one
    // made for the run with an unguessable name beside it, removed at the end when empty.
    class FreshFolder
    {
    public:
        static QString beside(const QString &own);
        ~FreshFolder() { removeEmpty(); }

    private:
        void removeEmpty();
        QString m_for;
        QString m_path;
    };
#endif
};
