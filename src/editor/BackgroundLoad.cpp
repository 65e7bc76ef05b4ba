// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundLoad.h"

#include "core/Failure.h"
#include "platform/TextEncoding.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <new>

namespace {

const QString kOutOfMemory = QStringLiteral("Не хватает памяти, чтобы открыть файл целиком. Файл не открыт.");

// The pieces on their way from the reader to the document: enough to keep the pouring thread
// busy while the reader waits on the disk, few enough to cost about a megabyte.
// The first screen: about this much of the text's start, which is several screens.
constexpr qsizetype kFirstScreen = 16 * 1024;

constexpr std::size_t kRelayDepth = 4;
constexpr qsizetype kRelayPiece = 256 * 1024;

// From this length on, the document keeps its lines' starts in 64 bits: in 32, the lines of a
// text past 2 GB are put in the wrong places (a 2.2 GB script ended on its line 0). The length
// is an estimate never below the file's size, and a byte of the code page takes at most three
// in UTF-8: a smaller file cannot reach 2 GB.
constexpr qint64 kLargeDocumentFrom = (qint64(1) << 31) / 3;

} // namespace

BackgroundLoad::BackgroundLoad(LoadTarget &target, TextSource source, qint64 bytes, QObject *parent)
    : QObject(parent),
      m_target(target),
      m_maker(new QsciScintillaBase),
      m_expected(qMax<qint64>(bytes, 1)),
      m_relay(kRelayDepth, kRelayPiece)
{
    // The text shown meanwhile stays as it is: a cancel brings it back untouched.
    m_target.loadStarted();
    m_progressTimer.setInterval(50);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { emit progress(percent()); });
    m_progressTimer.start();
    m_reader = std::thread([this, source = std::move(source)] { read(source); });
    m_worker = std::thread([this] { pour(); });
}

BackgroundLoad::~BackgroundLoad()
{
    m_cancel = true;
    m_relay.stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_worker.joinable())
        m_worker.join();
}

int BackgroundLoad::percent() const
{
    const qint64 poured = m_poured;
    return int(std::clamp<qint64>(poured * 100 / m_expected.load(), 0, 99));
}

void BackgroundLoad::cancel()
{
    if (!m_running)
        return;
    // At once: the target never stopped showing its text, and the worker stops at its next piece.
    m_cancel = true;
    m_relay.stop();
    end();
    emit cancelled();
}

void BackgroundLoad::end()
{
    m_running = false;
    m_progressTimer.stop();
    m_target.loadEnded();
}

// On the reader.
void BackgroundLoad::read(const TextSource &source)
{
    QString failure;
    QByteArray start; // of the text, for the first screen
    bool startShown = false;
    try {
        m_lineEnd = source({[&](qint64 bytes) {
                                m_relay.restart(bytes);
                                start.clear();
                                startShown = false;
                            },
                            [&](const char *utf8, qsizetype size) {
                                if (m_cancel)
                                    throw Cancelled();
                                if (!startShown) {
                                    start.append(utf8, qMin(size, kFirstScreen - start.size()));
                                    if (start.size() == kFirstScreen) {
                                        startShown = true;
                                        showFirstScreen(start);
                                    }
                                }
                                m_relay.append(utf8, size);
                            }});
        m_relay.end();
        return;
    } catch (const PieceRelay::Stopped &) {
        return; // the worker has stopped, or the load was cancelled
    } catch (const Cancelled &) {
    } catch (const Failure &error) {
        failure = error.description();
    } catch (const std::bad_alloc &) {
        failure = kOutOfMemory;
    }
    {
        const std::lock_guard<std::mutex> lock(m_readFailureLock);
        m_readFailure = failure;
    }
    m_relay.stop();
}

// On the reader: the start, up to its last whole line, is shown while the rest comes in.
void BackgroundLoad::showFirstScreen(const QByteArray &start)
{
    qsizetype end = start.size();
    while (end > 0 && start[end - 1] != '\n' && start[end - 1] != '\r')
        --end;
    const QByteArray screen = end > 0 ? start.left(end) : start.left(characterBoundaryBefore(start, start.size()));
    QMetaObject::invokeMethod(
        this,
        [this, screen] {
            if (m_running)
                m_target.showFirstScreen(screen);
        },
        Qt::QueuedConnection);
}

// On the worker.
void BackgroundLoad::pour()
{
    QString failure;
    try {
        for (PieceRelay::Step step;;) {
            if (!m_relay.take(step)) { // cancelled, or the reader failed
                const std::lock_guard<std::mutex> lock(m_readFailureLock);
                failure = m_readFailure;
                break;
            }
            if (step.kind == PieceRelay::Step::Restart) {
                restart(step.bytes);
            } else if (step.kind == PieceRelay::Step::Data) {
                append(step.data.data(), qsizetype(step.data.size()));
                m_relay.recycle(std::move(step.data));
            } else {
                if (!m_loader)
                    restart(0); // a source that poured nothing in
                break;
            }
        }
    } catch (const Cancelled &) {
    } catch (const Failure &error) {
        failure = error.description();
    } catch (const std::bad_alloc &) {
        failure = kOutOfMemory;
    }
    m_relay.stop(); // the reader stops too, if it still runs
    QMetaObject::invokeMethod(
        this, [this, failure] { workerDone(failure); }, Qt::QueuedConnection);
}

// On the worker.
void BackgroundLoad::restart(qint64 bytes)
{
    if (m_cancel)
        throw Cancelled();
    m_loader.reset();
    m_poured = 0;
    m_expected = qMax<qint64>(bytes, 1);
    const int large = bytes >= kLargeDocumentFrom ? QsciScintillaBase::SC_DOCUMENTOPTION_TEXT_LARGE : 0;
    m_loader = createLoader(*m_maker, std::ptrdiff_t(bytes), QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE | large);
    if (!m_loader)
        throw Failure(kOutOfMemory);
}

// On the worker.
void BackgroundLoad::append(const char *utf8, qsizetype size)
{
    if (m_cancel)
        throw Cancelled();
    if (m_loader->AddData(utf8, size) != 0)
        throw Failure(kOutOfMemory);
    m_poured += size;
}

void BackgroundLoad::workerDone(const QString &failure)
{
    m_worker.join();
    m_reader.join();
    OwnedLoader loader = std::move(m_loader);
    if (!m_running) // cancelled meanwhile
        return;
    end();
    if (!failure.isEmpty()) {
        emit failed(failure);
        return;
    }
    emit progress(100);
    try {
        m_target.showLoaded(std::move(loader), m_lineEnd);
    } catch (const Failure &error) {
        emit failed(error.description());
        return;
    }
    emit finished(m_lineEnd);
}
