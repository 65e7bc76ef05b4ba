// SPDX-License-Identifier: GPL-3.0-or-later
#include "CgiRunner.h"

CgiStartFailure::CgiStartFailure(const QString &program, int code, const QString &systemText)
    : Failure(QStringLiteral("Не удалось запустить %1: %2").arg(program, systemText)),
      m_code(code),
      m_systemText(systemText)
{}

namespace {

// How long one wait lasts at most, so that a stop is seen soon.
constexpr int kSlice = 100;

} // namespace

CgiRunner::Read CgiRunner::endsEarly()
{
    // Stop is tested before the deadline, so a run that meets both reports Stopped.
    if (m_stop) {
        kill();
        return Read::Stopped;
    }
    if (m_deadline.hasExpired()) {
        kill();
        return Read::TimedOut;
    }
    return Read::Data;
}

int CgiRunner::waitSlice() const
{
    const qint64 left = m_deadline.remainingTime();
    // remainingTime() is -1 for a deadline that never expires, which gives a full slice; 30 ms
    // left gives 30, 5000 gives 100.
    return static_cast<int>(left < 0 ? kSlice : qMin<qint64>(left, kSlice));
}

void CgiRunner::outputCame()
{
    // At 0 the deadline given to the constructor stays fixed, however much the child writes.
    if (m_idleMs > 0)
        m_deadline = QDeadlineTimer(m_idleMs);
}

CgiRunner::Read CgiRunner::readHeaders(CgiHeaderBlock &block)
{
    Read last = Read::Data;
    // A block already complete or malformed returns Data with nothing read.
    while (block.state() == CgiHeaderBlock::State::Incomplete) {
        QByteArray piece;
        last = read(&piece);
        if (last == Read::Data)
            block.feed(piece);
        else if (last == Read::End)
            block.finish();
        else
            break;
    }
    return last;
}

void CgiRunner::keepErrors(const QByteArray &errors)
{
    // m_errorsKept counts over the whole run and is not reset when errors are taken, so the room
    // left never goes below 0: with 262000 bytes kept, a piece of 500 adds 144 and drops 356.
    const qsizetype taken = qMin(errors.size(), kErrorsKept - m_errorsKept);
    m_errors += errors.left(taken);
    m_errorsKept += taken;
    m_errorsDropped += errors.size() - taken;
}

QString CgiRunner::takeErrors()
{
    qsizetype dropped = 0;
    QString text = QString::fromUtf8(takeErrorBytes(&dropped));
    if (dropped > 0)
        text += QStringLiteral("\n[ещё %1 байт сообщений об ошибках не показано]").arg(dropped);
    return text;
}

QByteArray CgiRunner::takeErrorBytes(qsizetype *dropped)
{
    // Fetches what still waits in the pipe first, so the text and the dropped count are up to
    // date.
    collectErrors();
    *dropped += std::exchange(m_errorsDropped, 0);
    return std::exchange(m_errors, QByteArray());
}
