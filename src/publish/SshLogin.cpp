// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshLogin.h"

#include "SshLibrary.h"

#include "PublishQuestions.h"
#include "core/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Brings an SSH session from nothing to logged in, asking the user only where a decision or a
// secret is needed. open() sets the options, connects, then runs checkHostKey() and logIn() in
// that order, so no key or password is offered to a server whose host key was not accepted.
// logIn() moves from the agent to the key file to the password, and the first success ends it. All
// of them work on the one m_session, which the constructor makes and the destructor frees. A
// refused agent or key file lets the next way be tried, while an error reported by libssh for a
// key file or password throws and ends the login.
QString fingerprintOf(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    // The empty string returned on failure goes into the messages as it is; the host key check
    // itself does not depend on this text.
    if (libssh().ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return QString();
    char *text = libssh().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // fromLatin1() copies the text, so both libssh buffers can be released right after, each by
    // libssh's own function and not by free().
    const QString fingerprint = QString::fromLatin1(text);
    libssh().ssh_string_free_char(text);
    libssh().ssh_clean_pubkey_hash(&hash);
    return fingerprint;
}

// A local file's name as libssh's fopen() and mkdir() take it: in the ANSI code page on Windows
// (UTF-8 elsewhere), and with '/' between folders, the only separator by which libssh finds
// the folder of a known_hosts to make.
QByteArray libsshFileName(const QString &path)
{
    return QFile::encodeName(QDir::fromNativeSeparators(path));
}

// Frees the key on every way out, the throws in checkHostKey() and tryKeyFile() included.
// ssh_key_free() ignores a null key, so a holder that was never filled is fine.
struct KeyHolder
{
    ssh_key key = nullptr;
    ~KeyHolder() { libssh().ssh_key_free(key); }
};

} // namespace

// libssh() itself throws a Failure when the library cannot be loaded, so a constructed object
// implies a loaded library and a session that is not null.
SshLogin::SshLogin() : m_session(libssh().ssh_new())
{
    if (m_session == nullptr)
        throw Failure(QStringLiteral("Не удалось начать сеанс SSH."));
}

// Says goodbye to the server only if a connection stands: open() may have thrown before or during
// the connect. ssh_free() comes last, and a pointer taken from session() is dead after it.
SshLogin::~SshLogin()
{
    if (libssh().ssh_is_connected(m_session))
        libssh().ssh_disconnect(m_session);
    libssh().ssh_free(m_session);
}

QString SshLogin::error() const
{
    return QString::fromUtf8(libssh().ssh_get_error(m_session));
}

void SshLogin::open(const PublishTarget &target, const QString &knownHosts, int seconds, PublishQuestions &questions,
                    QString &password, const Step &step)
{
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.user.toUtf8();
    const QByteArray hostsFile = libsshFileName(knownHosts);
    // ssh_options_set() takes an untyped pointer and reads it by the option: the port as unsigned
    // int, the timeout as long, the switches as int. Changing the type of one of these variables
    // would compile and be misread.
    unsigned int port = unsigned(target.port);
    long timeout = seconds;
    int strict = 1;
    int noConfig = 0;
    libssh().ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    libssh().ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    libssh().ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
    libssh().ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    libssh().ssh_options_set(m_session, SSH_OPTIONS_STRICTHOSTKEYCHECK, &strict);
    // The user's ~/.ssh/config is not read: the target is what the dialog says, nothing else.
    libssh().ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    libssh().ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, hostsFile.constData());
    // Each SFTP write waits for its answer: without this, Nagle's delay makes every one 40 ms.
    int noDelay = 1;
    libssh().ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &noDelay);
    // Kept for checkHostKey(), whose message on a changed key tells the user which file holds the
    // old entry.
    m_knownHosts = knownHosts;

    step(QStringLiteral("Соединение с %1:%2…").arg(target.host).arg(target.port));
    if (libssh().ssh_connect(m_session) != SSH_OK)
        throw Failure(
            QStringLiteral("Не удалось соединиться с %1:%2: %3").arg(target.host).arg(target.port).arg(error()));
    checkHostKey(target, questions, step);
    logIn(target, questions, password, step);
}

// Needs a connected session, since the server's key is known only after the key exchange. Returns
// only for a key already on record or one the user has just accepted and that was written down;
// everything else throws.
void SshLogin::checkHostKey(const PublishTarget &target, PublishQuestions &questions, const Step &step)
{
    KeyHolder key;
    if (libssh().ssh_get_server_publickey(m_session, &key.key) != SSH_OK)
        throw Failure(QStringLiteral("Сервер не назвал свой ключ: %1").arg(error()));
    const QString type = QString::fromLatin1(libssh().ssh_key_type_to_char(libssh().ssh_key_type(key.key)));
    const QString fingerprint = fingerprintOf(key.key);
    const QString server = QStringLiteral("%1:%2").arg(target.host).arg(target.port);
    switch (libssh().ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        step(QStringLiteral("Ключ сервера %1 %2 совпадает с известным.").arg(type, fingerprint));
        return;
    // A different key of the same type, or a key of another type than the one on record. Both are
    // refused without a question, so the user cannot click past the warning.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw Failure(QStringLiteral("ВНИМАНИЕ: ключ сервера %1 изменился!\n"
                                     "Сейчас он %2 %3, а в %4 записан другой. Так бывает, когда кто-то "
                                     "подменяет сервер. Ничего не отправлено. Если ключ сменили намеренно, "
                                     "уберите старую запись из этого файла.")
                          .arg(server, type, fingerprint, QDir::toNativeSeparators(m_knownHosts)));
    // No entry for this server, or no known_hosts file yet; the update below makes the file in the
    // second case.
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
        const QString text = QStringLiteral("Сервер %1 ещё неизвестен.\nЕго ключ: %2 %3\n\n"
                                            "Сверьте отпечаток с тем, что сообщил владелец сервера. "
                                            "Доверять этому ключу и продолжить?")
                                 .arg(server, type, fingerprint);
        if (!questions.trustNewHost(text))
            throw Failure(QStringLiteral("Ключ сервера %1 не принят: ничего не отправлено.").arg(server));
        // A key that cannot be recorded stops the publish even though the user accepted it.
        if (libssh().ssh_session_update_known_hosts(m_session) != SSH_OK)
            throw Failure(QStringLiteral("Не удалось записать ключ сервера в known_hosts: %1").arg(error()));
        step(QStringLiteral("Ключ сервера %1 %2 добавлен в known_hosts.").arg(type, fingerprint));
        return;
    }
    // Leaves the switch for the throw below, where error() gives the reason.
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    throw Failure(QStringLiteral("Не удалось проверить ключ сервера: %1").arg(error()));
}

void SshLogin::logIn(const PublishTarget &target, PublishQuestions &questions, QString &password, const Step &step)
{
    // libssh learns the list of login methods from the server's answer to this request, so it has
    // to come before ssh_userauth_list(). A server that wants no credentials lets the user in
    // right here.
    const int none = libssh().ssh_userauth_none(m_session, nullptr);
    if (none == SSH_AUTH_SUCCESS)
        return;
    if (none == SSH_AUTH_ERROR)
        throw Failure(QStringLiteral("Вход не удался: %1").arg(error()));
    const int methods = libssh().ssh_userauth_list(m_session, nullptr);

    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
#ifndef _WIN32
        // libssh 0.10 reaches an agent through SSH_AUTH_SOCK only (none on Windows).
        if (!qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")
            && libssh().ssh_userauth_agent(m_session, nullptr) == SSH_AUTH_SUCCESS) {
            step(QStringLiteral("Вход по ключу из агента SSH."));
            return;
        }
#endif
        // False means the server turned the key down, and the password below gets its turn. A key
        // file that cannot be read or opened throws instead and the password is not tried.
        if (!target.keyFile.isEmpty() && tryKeyFile(target.keyFile, questions)) {
            step(QStringLiteral("Вход по ключу %1.").arg(QDir::toNativeSeparators(target.keyFile)));
            return;
        }
    }
    if (target.password && (methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE))) {
        // Asks only when the run knows no password yet. The answer goes into the caller's variable
        // before it is tried, so it is there for a later connection and also after a refusal,
        // which is what passwordRejected() tells the caller.
        if (password.isEmpty()) {
            const std::optional<QString> asked = questions.secret(QStringLiteral("Пароль %1:").arg(target.address()));
            if (!asked)
                throw Failure(QStringLiteral("Пароль не введён: ничего не отправлено."));
            password = *asked;
        }
        if (tryPassword(password)) {
            step(QStringLiteral("Вход по паролю."));
            return;
        }
        // Set only when the server refused the password; an error thrown inside tryPassword()
        // leaves it false.
        m_passwordRejected = true;
        throw Failure(QStringLiteral("Сервер не принял пароль пользователя %1 (%2).").arg(target.user, error()));
    }
#ifdef _WIN32
    const QString agent;
#else
    const QString agent = QStringLiteral("ни ключ агента SSH, ни ");
#endif
    // Reached when no key was accepted and password login is not chosen or not offered by the
    // server. One arg() call fills all four places in a single pass, so a "%1" inside a path stays
    // as it is.
    throw Failure(QStringLiteral("Сервер %1 не принял %2%3%4.")
                      .arg(target.address(), agent,
                           target.keyFile.isEmpty()
                               ? QStringLiteral("ключ (файл ключа не указан)")
                               : QStringLiteral("ключ ") + QDir::toNativeSeparators(target.keyFile),
                           target.password ? QString() : QStringLiteral(" (вход по паролю не выбран)")));
}

// Returns true when logged in and false when the server did not accept the key as enough; throws
// when the key cannot be loaded or libssh reports an error.
bool SshLogin::tryKeyFile(const QString &path, PublishQuestions &questions)
{
    const QByteArray file = libsshFileName(path);
    KeyHolder key;
    // With no passphrase and no callback to ask for one, an encrypted key simply fails to load
    // here, while a plain one loads without troubling the user.
    if (libssh().ssh_pki_import_privkey_file(file.constData(), nullptr, nullptr, nullptr, &key.key) != SSH_OK) {
        if (!QFileInfo(path).isReadable())
            throw Failure(QStringLiteral("Не удалось прочитать ключ %1.").arg(QDir::toNativeSeparators(path)));
        // Readable but not loaded without a passphrase: ask for it once.
        const std::optional<QString> passphrase = questions.secret(
            QStringLiteral("Пароль ключа %1:").arg(QDir::toNativeSeparators(path)));
        if (!passphrase)
            throw Failure(QStringLiteral("Пароль ключа не введён: ничего не отправлено."));
        // The temporary from toUtf8() lives until the whole condition is evaluated, so its pointer
        // holds through the call.
        if (libssh().ssh_pki_import_privkey_file(file.constData(), passphrase->toUtf8().constData(), nullptr, nullptr,
                                                 &key.key)
            != SSH_OK)
            throw Failure(QStringLiteral("Ключ %1 не открылся: неверный пароль ключа или не ключ SSH.")
                              .arg(QDir::toNativeSeparators(path)));
    }
    // The null user name stands for the one set in open(); the other login calls rely on the same.
    const int result = libssh().ssh_userauth_publickey(m_session, nullptr, key.key);
    if (result == SSH_AUTH_ERROR)
        throw Failure(QStringLiteral("Вход по ключу не удался: %1").arg(error()));
    return result == SSH_AUTH_SUCCESS;
}

// Tries the plain password method first and, if that is refused or not offered,
// keyboard-interactive. False means refused, an error in the plain method throws.
bool SshLogin::tryPassword(const QString &password)
{
    const QByteArray secret = password.toUtf8();
    const int methods = libssh().ssh_userauth_list(m_session, nullptr);
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        const int result = libssh().ssh_userauth_password(m_session, nullptr, secret.constData());
        if (result == SSH_AUTH_SUCCESS)
            return true;
        if (result == SSH_AUTH_ERROR)
            throw Failure(QStringLiteral("Вход по паролю не удался: %1").arg(error()));
    }
    // Asked again because a refused attempt brings a fresh list from the server.
    if (!(libssh().ssh_userauth_list(m_session, nullptr) & SSH_AUTH_METHOD_INTERACTIVE))
        return false;
    // Keyboard-interactive, as many servers offer passwords: the password answers the hidden prompts.
    int result = libssh().ssh_userauth_kbdint(m_session, nullptr, nullptr);
    // SSH_AUTH_INFO means the server sent prompts. The answers are only stored by setanswer; the
    // next kbdint call sends them and brings the next round or the verdict. A round with no
    // prompts is answered the same way.
    while (result == SSH_AUTH_INFO) {
        const int prompts = libssh().ssh_userauth_kbdint_getnprompts(m_session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            libssh().ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
            // A prompt with echo on, such as one for a user name, gets an empty answer, so the
            // password is not given where input would be visible.
            libssh().ssh_userauth_kbdint_setanswer(m_session, unsigned(i), echo ? "" : secret.constData());
        }
        result = libssh().ssh_userauth_kbdint(m_session, nullptr, nullptr);
    }
    return result == SSH_AUTH_SUCCESS;
}
