// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure that stops the command under way. Its description is the text the user is
// shown: the system's own words for what went wrong wherever the system has them.
class Failure : public std::exception
{
public:
    explicit Failure(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};
