// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshLibrary.h"

#include "core/Failure.h"

#include <QLibrary>

namespace {

SshLibrary load()
{
    SshLibrary functions;
#ifdef KORVEL_LIBSSH_LINKED
    // Linked as usual (the Windows build, whose start does not pay for it the same way).
#define KORVEL_SSH_TAKE(name) functions.name = &::name;
    KORVEL_SSH_FUNCTIONS(KORVEL_SSH_TAKE)
#undef KORVEL_SSH_TAKE
#else
    static QLibrary library(QStringLiteral(KORVEL_LIBSSH_FILE)); // never unloaded
    if (!library.isLoaded() && !library.load())
        throw Failure(QStringLiteral("Не удалось загрузить библиотеку SSH (%1): %2")
                          .arg(library.fileName(), library.errorString()));
#define KORVEL_SSH_RESOLVE(name)                                                                                       \
    functions.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));                                      \
    if (!functions.name)                                                                                               \
        throw Failure(                                                                                                 \
            QStringLiteral("В библиотеке SSH (%1) нет функции %2.").arg(library.fileName(), QStringLiteral(#name)));
    KORVEL_SSH_FUNCTIONS(KORVEL_SSH_RESOLVE)
#undef KORVEL_SSH_RESOLVE
#endif
    return functions;
}

} // namespace

const SshLibrary &libssh()
{
    static const SshLibrary functions = load(); // a throw leaves it to the next call
    return functions;
}
