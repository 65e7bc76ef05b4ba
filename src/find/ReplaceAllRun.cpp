// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplaceAllRun.h"

#include "editor/EditorPane.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <limits>

namespace {

using Sci = QsciScintillaBase;

// Shares of the progress bar: searching and making the new text, then putting it in.
constexpr int kSearchShare = 35;

} // namespace

ReplaceAllRun::ReplaceAllRun(EditorPane &pane, const SearchPattern &pattern, const QString &replacement,
                             qsizetype stepBytes, QObject *parent)
    : QObject(parent),
      m_pane(pane),
      m_pass(pattern, replacement, qBound(1, QThread::idealThreadCount(), kSearchParts)),
      m_searchStep(stepBytes > 0 ? stepBytes : kSearchStepBytes),
      m_applyStep(stepBytes > 0 ? stepBytes : kApplyStepBytes),
      m_turnMs(stepBytes > 0 ? 0 : kTurnMs),
      m_size(pane.bytesView().size()),
      m_wasReadOnly(pane.isReadOnly()),
      // Asked before the pane is read only: Scintilla says a read-only text has nothing to undo.
      m_couldUndoBefore(pane.SendScintilla(Sci::SCI_CANUNDO) != 0)
{
    m_pane.setReadOnly(true);
    m_pane.setLongChange([this] { settle(); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
    // A window closed with it running: nothing is left to change.
    connect(&m_pane, &QObject::destroyed, this, [this] {
        m_running = false;
        m_timer.stop();
    });
    m_timer.start(0);
}

ReplaceAllRun::~ReplaceAllRun()
{
    if (!m_running)
        return;
    if (isApplying()) {
        applySome(std::numeric_limits<qsizetype>::max());
        m_pane.SendScintilla(Sci::SCI_ENDUNDOACTION);
    }
    end();
}

int ReplaceAllRun::percent() const
{
    if (!isApplying())
        return int(qint64(m_pass.searchedTo()) * kSearchShare / qMax<qsizetype>(m_size, 1));
    return kSearchShare + int(qint64(m_oldReplaced) * (100 - kSearchShare) / qMax<qsizetype>(m_toReplace, 1));
}

void ReplaceAllRun::step()
{
    if (!m_running)
        return;
    QElapsedTimer turn;
    turn.start();
    do {
        if (!isApplying()) {
            if (m_pass.step(m_pane.bytesView(), m_searchStep) && !startApplying())
                return;
            continue;
        }
        applySome(m_applyStep);
        if (m_applied == qsizetype(m_pass.pieces().size())) {
            m_pane.SendScintilla(Sci::SCI_ENDUNDOACTION);
            end();
            emit finished(m_pass.count());
            return;
        }
    } while (m_turnMs > 0 && turn.elapsed() < m_turnMs);
    emit progress(percent());
    m_timer.start(0);
}

bool ReplaceAllRun::startApplying()
{
    if (m_pass.count() == 0) {
        end();
        emit finished(0);
        return false;
    }
    for (const ReplacePass::Piece &piece : m_pass.pieces())
        m_toReplace += piece.to - piece.from;
    m_applied = 0;
    // Painted once at the end, not after each step of a text that is read only meanwhile.
    m_pane.viewport()->setUpdatesEnabled(false);
    m_pane.SendScintilla(Sci::SCI_BEGINUNDOACTION);
    emit applying();
    return m_running; // not when cancelled as it began
}

void ReplaceAllRun::applySome(qsizetype budgetBytes)
{
    const std::vector<ReplacePass::Piece> &pieces = m_pass.pieces();
    // The pane is read only to the user; the replacement itself must get through.
    m_pane.setReadOnly(false);
    // From the last piece to the first: the text before a piece stays where it was, and
    // Scintilla's gap, at the text's end once it was searched, moves back a piece at a time
    // instead of across the whole text to the first (the worst wait of 100 MB went from 103 to
    // 80 ms).
    // A piece costs Scintilla about as much as this many bytes of it, whatever its length.
    constexpr qsizetype kPieceCost = 512;
    for (qsizetype done = 0; m_applied < qsizetype(pieces.size()) && done < budgetBytes; ++m_applied) {
        const ReplacePass::Piece &piece = pieces[pieces.size() - 1 - size_t(m_applied)];
        m_pane.SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(piece.from), long(piece.to));
        m_pane.SendScintilla(Sci::SCI_REPLACETARGET, std::uintptr_t(piece.text.size()), piece.text.constData());
        m_oldReplaced += piece.to - piece.from;
        done += qMax(piece.to - piece.from, piece.text.size()) + kPieceCost;
    }
    m_pane.setReadOnly(true);
}

void ReplaceAllRun::cancel()
{
    if (!m_running)
        return;
    if (isApplying())
        takeBack();
    end();
    emit cancelled();
}

// What went in so far is the open step of undo: closed and undone, the text and its save point
// are as they were. Redo could bring that part back; where there was nothing to undo before,
// the history is emptied, so that nothing can. An empty step is never closed into one: the
// undo would take back the user's own last edit.
void ReplaceAllRun::takeBack()
{
    m_pane.setReadOnly(false);
    m_pane.SendScintilla(Sci::SCI_ENDUNDOACTION);
    if (m_applied > 0) {
        m_pane.SendScintilla(Sci::SCI_UNDO);
        if (!m_couldUndoBefore)
            m_pane.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
    }
    m_pane.setReadOnly(true);
}

void ReplaceAllRun::settle()
{
    if (!m_running)
        return;
    if (!isApplying()) {
        cancel();
        return;
    }
    applySome(std::numeric_limits<qsizetype>::max());
    m_pane.SendScintilla(Sci::SCI_ENDUNDOACTION);
    end();
    emit finished(m_pass.count());
}

void ReplaceAllRun::end()
{
    m_pane.viewport()->setUpdatesEnabled(true);
    m_running = false;
    m_timer.stop();
    m_pane.setReadOnly(m_wasReadOnly);
    m_pane.setLongChange({});
}
