#include "CgiRunner.h"

CgiStartFailure::CgiStartFailure(const QString &program, int code, const QString &systemText)
    : Failure(QStringLiteral("Не удалось запустить %1: %2").arg(program, systemText)),
      m_code(code),
      m_systemText(systemText)
{}

void CgiRunner::keepErrors(const QByteArray &errors)
{
    const qsizetype taken = qMin(errors.size(), kErrorsKept - m_errorsKept);
    m_errors += errors.left(taken);
    m_errorsKept += taken;
    m_errorsDropped += errors.size() - taken;
}

QString CgiRunner::takeErrors()
{
    collectErrors();
    QString text = QString::fromUtf8(std::exchange(m_errors, QByteArray()));
    if (m_errorsDropped > 0)
        text += QStringLiteral("\n[ещё %1 байт сообщений об ошибках не показано]").arg(m_errorsDropped);
    m_errorsDropped = 0;
    return text;
}
