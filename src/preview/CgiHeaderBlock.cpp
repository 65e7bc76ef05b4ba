// SPDX-License-Identifier: GPL-3.0-or-later
#include "CgiHeaderBlock.h"

namespace {

// Collects a script's output until the empty line that ends its headers, then parses the lines
// into a status and a header list. feed() gathers and looks for the end, finish() settles a block
// that never got one, and both hand the text to parse(). The state leaves Incomplete once: later
// pieces are ignored by feed(), so the caller must pass them on as document itself. The buffer
// holds header text until then, and afterwards the document's first bytes, for takeRest().
// Messages quote at most 80 bytes of a line.
QString shown(const QByteArray &line)
{
    return QString::fromUtf8(line.left(80));
}

// Accepts a header name under HTTP's token rule: no blanks, controls, separators or bytes from 127
// up. An empty name is refused, which is how parse() catches lines without a colon.
bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || QByteArray("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// "NNN reason" with a three-digit code from 100 to 599.
int statusCode(const QByteArray &value)
{
    const QByteArray code = value.trimmed().left(3);
    bool ok = false;
    const int status = code.toInt(&ok);
    // What follows the digits must be nothing or a space: "404 Not Found" gives 404, while "4040"
    // gives 0, the mark of an invalid status.
    const QByteArray after = value.trimmed().mid(3);
    if (!ok || code.size() != 3 || status < 100 || status > 599 || !(after.isEmpty() || after.startsWith(' ')))
        return 0;
    return status;
}

} // namespace

CgiHeaderBlock::State CgiHeaderBlock::feed(const QByteArray &bytes)
{
    if (m_state != State::Incomplete)
        return m_state;
    const qsizetype searchFrom = qMax<qsizetype>(0, m_buffer.size() - 3);
    m_buffer += bytes;
    // The block ends at the first empty line: LF LF, or with CRs before the LFs.
    qsizetype end = -1;
    qsizetype bodyStart = -1;
    // An empty line first is an empty block: Apache sends the rest as a document (200, no type).
    if (m_buffer.startsWith('\n') || m_buffer.startsWith("\r\n")) {
        end = 0;
        bodyStart = m_buffer.startsWith('\n') ? 1 : 2;
    }
    for (qsizetype i = m_buffer.indexOf('\n', searchFrom); end < 0 && i >= 0; i = m_buffer.indexOf('\n', i + 1)) {
        qsizetype next = i + 1;
        if (next < m_buffer.size() && m_buffer[next] == '\r')
            ++next;
        if (next < m_buffer.size() && m_buffer[next] == '\n') {
            end = i;
            bodyStart = next + 1;
            break;
        }
    }
    if (end < 0) {
        if (m_buffer.size() > kLongest)
            fail(QStringLiteral("заголовки скрипта длиннее %1 КБ или не отделены от документа пустой строкой")
                     .arg(kLongest / 1024));
        return m_state;
    }
    const QByteArray block = m_buffer.left(end);
    m_written = m_buffer.left(bodyStart);
    m_buffer.remove(0, bodyStart);
    parse(block);
    return m_state;
}

CgiHeaderBlock::State CgiHeaderBlock::finish()
{
    if (m_state == State::Incomplete) {
        if (m_buffer.trimmed().isEmpty()) {
            fail(QStringLiteral("скрипт ничего не вывел"));
        } else {
            // What it printed may not be headers at all (a page without them): say which line.
            QByteArray printed = m_buffer;
            // Dropped for the same reason as in feed(): the split must not end in an empty line.
            if (printed.endsWith('\n'))
                printed.chop(1);
            parse(printed);
            // parse() may have accepted the lines and set Complete, which is overridden here. If
            // it found a bad line, its more precise message stays.
            if (m_state != State::Malformed)
                fail(QStringLiteral("вывод скрипта кончился до пустой строки, которой кончаются заголовки"));
        }
    }
    return m_state;
}

// Clears the buffer too, so takeRest() gives nothing after a failure. It does not stop its caller,
// which has to return by itself.
void CgiHeaderBlock::fail(const QString &problem)
{
    m_state = State::Malformed;
    m_problem = problem;
    m_buffer.clear();
}

void CgiHeaderBlock::parse(const QByteArray &block)
{
    QList<QByteArray> lines = block.isEmpty() ? QList<QByteArray>() : block.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    bool &hasStatus = m_hasStatus;
    if (m_mode == Mode::NonParsed) {
        const QByteArray statusLine = lines.isEmpty() ? QByteArray() : lines.takeFirst();
        const int space = statusLine.indexOf(' ');
        m_status = space > 0 && statusLine.startsWith("HTTP/") ? statusCode(statusLine.mid(space + 1)) : 0;
        if (m_status == 0)
            return fail(
                QStringLiteral("первая строка nph-скрипта «%1» не строка состояния HTTP").arg(shown(statusLine)));
        hasStatus = true;
    }
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (!isToken(name))
            return fail(QStringLiteral("строка «%1» не заголовок вида «Имя: значение»").arg(shown(line)));
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (m_mode == Mode::Parsed && name.compare("Status", Qt::CaseInsensitive) == 0) {
            m_status = statusCode(value);
            if (m_status == 0)
                return fail(QStringLiteral("в заголовке «%1» нет трёхзначного кода состояния").arg(shown(line)));
            hasStatus = true;
            continue;
        }
        m_headers.append({name, value});
    }
    if (m_mode == Mode::Parsed) {
        const QByteArray location = header("Location");
        if (m_status == 200 && !location.isEmpty() && !isLocalRedirect()) {
            m_status = 302;
            m_serversRedirect = true;
        }
        // Without a Content-Type the server sends the document without one (RFC 3875 asks the
        // script for it; Apache does not).
    }
    m_state = State::Complete;
}

// Gives the first match, ignoring case. An absent header and one with an empty value both give an
// empty result.
QByteArray CgiHeaderBlock::header(const QByteArray &name) const
{
    for (const auto &field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

bool CgiHeaderBlock::isLocalRedirect() const
{
    // With a Status other than 200 the script answers itself (CGI.pm's redirect() prints
    // "Status: 302"): a web server sends that status with the Location as it is.
    return m_mode == Mode::Parsed && m_status == 200 && header("Location").startsWith('/')
           && !header("Location").startsWith("//");
}

// Call it once the state is Complete: before that the buffer still holds unparsed header text. The
// bytes are handed over, so a second call gives nothing.
QByteArray CgiHeaderBlock::takeRest()
{
    return std::exchange(m_buffer, QByteArray());
}
