// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class BackgroundLoad;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;

// The row under the pane that shows a long load or save: the file's name, how far it is, and
// for a load a Cancel button (and Escape). It shows only for what runs longer than
// kShowAfterMs, so ordinary scripts never bring it up.
class ProgressRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kShowAfterMs = 500;

    explicit ProgressRow(QWidget *parent = nullptr);

    // Follows `load` until it ends; `name` is the file's.
    void follow(BackgroundLoad *load, const QString &name);

    // A save of `name` that reports how far it is; shown, like a load, only once it has run
    // for a while. The window cannot take events meanwhile, so the row paints itself.
    void saveStarted(const QString &name);
    void saveProgress(int percent);
    void saveEnded();

    // A command refused while the load runs: the row shows at once, with why.
    void showNote(const QString &note);

    // A task off the window's thread (a publish): its words and file name, how far it is, and
    // the Cancel button, which calls `cancel`; shown, like a load, only once it has run a while.
    void taskStarted(const QString &words, const QString &name, std::function<void()> cancel);
    void taskProgress(int percent);
    void taskEnded();

    QLabel *label() const { return m_label; }
    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void heightChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void start(const QString &words, const QString &name, bool cancellable);
    // The label's text: the words whole, the file's name shortened in its middle to the room left.
    void showText();
    void setPercent(int percent);
    void showRow();
    void end();

    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QShortcut *m_escape;
    QTimer m_showTimer;
    QElapsedTimer m_saveClock;
    bool m_saving = false;
    QPointer<BackgroundLoad> m_load;
    QString m_words;
    QString m_name;
    QString m_note;
    std::function<void()> m_cancelTask;
};
