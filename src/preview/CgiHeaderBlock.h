// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The header block a CGI script prints before its document (RFC 3875, section 6): header
// lines ended by LF or CR LF, then an empty line. Fed the script's output piece by piece, it
// says when the block is complete, what the server is to answer, and what of the output is
// already document. An nph- script's block starts with its own status line and is passed on
// as the script wrote it.
class CgiHeaderBlock
{
public:
    enum class State { Incomplete, Complete, Malformed };
    enum class Mode { Parsed, NonParsed };

    // Longer blocks are refused: no browser header is this long, a runaway loop's output is.
    static constexpr qsizetype kLongest = 64 * 1024;

    explicit CgiHeaderBlock(Mode mode = Mode::Parsed) : m_mode(mode) {}

    State feed(const QByteArray &bytes);
    // The script's output ended: an incomplete block becomes malformed.
    State finish();

    State state() const { return m_state; }
    // Why a block is malformed, in Russian, for the error page and the log.
    const QString &problem() const { return m_problem; }

    // The header lines other than Status, as the script wrote them.
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(const QByteArray &name) const;

    // The status the client is to get: the Status line's (or an nph- status line's), else
    // 200; 302 for a Location that is not a path on this server with status 200.
    int status() const { return m_status; }
    // A Location that is a path on this server (RFC 3875, 6.2.2) with status 200 (no Status
    // line, or "Status: 200"): as Apache's mod_cgi, the server fetches it itself.
    bool isLocalRedirect() const;
    // Any other Location with status 200 (a URL, or a relative address, which RFC 3875 does
    // not allow): as mod_cgi, the server answers 302 with a page of its own in place of the
    // script's document.
    bool isServersRedirect() const { return m_serversRedirect; }
    // The document's bytes that came with the block's last piece.
    QByteArray takeRest();
    // The block as the script wrote it, with the empty line after it (what a server passes on
    // of an nph- script's output).
    const QByteArray &written() const { return m_written; }

private:
    void parse(const QByteArray &block);
    void fail(const QString &problem);

    Mode m_mode;
    State m_state = State::Incomplete;
    QByteArray m_buffer;
    QByteArray m_written;
    QString m_problem;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_status = 200;
    bool m_hasStatus = false;
    bool m_serversRedirect = false;
};
