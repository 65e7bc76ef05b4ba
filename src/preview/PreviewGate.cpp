// SPDX-License-Identifier: GPL-3.0-or-later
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

// 130 random bits as a host name's label: 26 of the letters and digits that DNS names allow,
// in lower case, which is how a browser sends any name.
QByteArray randomLabel()
{
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
    QByteArray label;
    for (int i = 0; i < 26; ++i)
        label += kDigits[QRandomGenerator::system()->bounded(32)];
    return label;
}

} // namespace

PreviewGate::PreviewGate() : m_hostName(randomLabel() + ".localhost"), m_secret(randomSecret())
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
    m_host = m_hostName + ':' + QByteArray::number(port);
}

bool PreviewGate::hostAllowed(const QByteArray &host) const
{
    QMutexLocker lock(&m_mutex);
    return !m_host.isEmpty() && host.compare(m_host, Qt::CaseInsensitive) == 0;
}

QByteArray PreviewGate::origin() const
{
    QMutexLocker lock(&m_mutex);
    return "http://" + m_host;
}

bool PreviewGate::provenanceAllowed(const Provenance &request) const
{
    const QByteArray own = origin();
    const QByteArray site = request.fetchSite.toLower();
    // "null" is what the browser sends in place of the origin of the server's own pages, whose
    // answers forbid referrers; only Sec-Fetch-Site, which no page can set, then tells them
    // from a sandboxed frame or a local file, which send "null" too.
    const bool withheld = request.origin == "null" && site == "same-origin";
    const bool foreignOrigin = !request.origin.isEmpty() && !withheld
                               && request.origin.compare(own, Qt::CaseInsensitive) != 0;
    const bool foreignSite = !site.isEmpty() && site != "same-origin" && site != "none";
    if (!foreignOrigin && !foreignSite)
        return true;
    // A top-level navigation that changes nothing: a link followed from elsewhere. A form
    // posted from another origin is what a forged request looks like. A page of the same
    // site but not of the server is one at another port of the server's own name, served by
    // whoever listens there, and the one page elsewhere that the SameSite=Strict cookie
    // follows: refused too.
    const bool topLevel = request.fetchMode.compare("navigate", Qt::CaseInsensitive) == 0
                          && (request.fetchDest.isEmpty() || request.fetchDest.compare("document", Qt::CaseInsensitive) == 0);
    return topLevel && site != "same-site" && (request.method == "GET" || request.method == "HEAD");
}

QByteArray PreviewGate::issueKey(const QString &target)
{
    const QByteArray key = randomSecret();
    QMutexLocker lock(&m_mutex);
    m_keys.insert(key, target);
    return key;
}

std::optional<PreviewGate::Admission> PreviewGate::redeem(const QByteArray &key)
{
    const QByteArray secret = randomSecret();
    QMutexLocker lock(&m_mutex);
    const auto found = m_keys.constFind(key);
    if (found == m_keys.constEnd())
        return std::nullopt;
    Admission admission{found.value(), QByteArray(kCookieName) + '=' + secret + "; Path=/; HttpOnly; SameSite=Strict"};
    m_keys.erase(found);
    m_secret = secret;
    return admission;
}

bool PreviewGate::cookieAllowed(const QByteArray &cookieHeader) const
{
    const QByteArray prefix = QByteArray(kCookieName) + '=';
    QByteArray secret;
    {
        QMutexLocker lock(&m_mutex);
        secret = m_secret;
    }
    bool allowed = false;
    for (const QByteArray &cookie : cookieHeader.split(';')) {
        const QByteArray pair = cookie.trimmed();
        if (pair.startsWith(prefix))
            allowed = sameSecret(pair.mid(prefix.size()), secret) || allowed;
    }
    return allowed;
}
