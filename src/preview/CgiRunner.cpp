#include "CgiRunner.h"

#include "core/Failure.h"

namespace {

// How long one wait lasts at most, so that a stop is seen soon.
constexpr int kSlice = 100;
constexpr qint64 kPiece = 64 * 1024;

} // namespace

CgiRunner::CgiRunner(QDeadlineTimer deadline, const std::atomic_bool &stop)
    : m_deadline(deadline),
      m_stop(stop),
      m_process(std::make_unique<QProcess>())
{}

CgiRunner::~CgiRunner()
{
    kill();
}

void CgiRunner::start(const QString &perl, const QStringList &arguments, const QString &folder,
                      const QProcessEnvironment &environment, const QByteArray &body)
{
    m_process->setProgram(perl);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(folder);
    m_process->setProcessEnvironment(environment);
    m_process->start();
    if (!m_process->waitForStarted(qMax<qint64>(1, m_deadline.remainingTime())))
        throw Failure(QStringLiteral("Не удалось запустить %1: %2").arg(perl, m_process->errorString()));
    // Written as the script reads it, while its output is read: a script that reads
    // nothing cannot block the server.
    if (!body.isEmpty())
        m_process->write(body);
    m_process->closeWriteChannel();
}

CgiRunner::Read CgiRunner::read(QByteArray *piece)
{
    for (;;) {
        collectErrors();
        if (m_process->bytesAvailable() > 0) {
            *piece = m_process->read(kPiece);
            return Read::Data;
        }
        if (m_process->state() == QProcess::NotRunning) {
            collectErrors();
            return Read::End;
        }
        if (m_stop) {
            kill();
            return Read::Stopped;
        }
        if (m_deadline.hasExpired()) {
            kill();
            return Read::TimedOut;
        }
        const qint64 left = m_deadline.remainingTime();
        m_process->waitForReadyRead(static_cast<int>(left < 0 ? kSlice : qMin<qint64>(left, kSlice)));
    }
}

void CgiRunner::collectErrors()
{
    const QByteArray errors = m_process->readAllStandardError();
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
    collectErrors();
    *dropped += std::exchange(m_errorsDropped, 0);
    return std::exchange(m_errors, QByteArray());
}

void CgiRunner::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}
