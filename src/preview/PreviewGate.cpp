#include "PreviewGate.h"

#include <QMutexLocker>
#include <QRandomGenerator>

namespace {

// Compares in a time that does not depend on where the first difference is.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

PreviewGate::PreviewGate() : m_secret(randomSecret())
{}

QByteArray PreviewGate::randomSecret()
{
    // 256 bits from the system's cryptographic source, as URL-safe text.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

void PreviewGate::setPort(quint16 port)
{
    QMutexLocker lock(&m_mutex);
    m_host = "127.0.0.1:" + QByteArray::number(port);
}

bool PreviewGate::hostAllowed(const QByteArray &host) const
{
    QMutexLocker lock(&m_mutex);
    return !m_host.isEmpty() && host.compare(m_host, Qt::CaseInsensitive) == 0;
}

QByteArray PreviewGate::issueKey(const QString &target)
{
    const QByteArray key = randomSecret();
    QMutexLocker lock(&m_mutex);
    m_keys.insert(key, target);
    return key;
}

std::optional<QString> PreviewGate::redeem(const QByteArray &key)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_keys.constFind(key);
    if (found == m_keys.constEnd())
        return std::nullopt;
    const QString target = found.value();
    m_keys.erase(found);
    return target;
}

bool PreviewGate::cookieAllowed(const QByteArray &cookieHeader) const
{
    const QByteArray prefix = QByteArray(kCookieName) + '=';
    bool allowed = false;
    for (const QByteArray &cookie : cookieHeader.split(';')) {
        const QByteArray pair = cookie.trimmed();
        if (pair.startsWith(prefix))
            allowed = sameSecret(pair.mid(prefix.size()), m_secret) || allowed;
    }
    return allowed;
}

QByteArray PreviewGate::setCookieValue() const
{
    return QByteArray(kCookieName) + '=' + m_secret + "; Path=/; HttpOnly; SameSite=Strict";
}
