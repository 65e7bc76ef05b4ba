// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One GET of a published page, as a browser would ask for it, with a short limit: the status
// the server answers, or why no answer came. http, and https where the build has TLS (its
// certificate store is the system's, or the file SSL_CERT_FILE names).
class PageRequest
{
public:
    struct Answer
    {
        int status = 0; // 0: no answer
        QString error;
    };
    static Answer get(const QString &url, int seconds);
    // The page of `fileName` under the folder's public address.
    static QString pageUrl(const QString &publicUrl, const QString &fileName);
};
