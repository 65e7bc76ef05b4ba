// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PaneSearch.h"
#include "ReplaceAllRun.h"
#include "SearchPass.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class EditorPane;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The find bar under the pane: the find field with its options, "N из M", and a second row
// for Replace. Matches are marked and the next one selected as the text is typed; the count
// goes on in steps between the window's events, so a 100 MB script never holds the window.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(EditorPane &pane, QWidget *parent = nullptr);
    ~FindBar() override;

    // Ctrl+F and Ctrl+H: the bar shown with the selection or the word at the caret in the field.
    void openFind();
    void openReplace();
    // F3 and Shift+F3, also while the bar is hidden: the field's text, or the caret's word.
    void findNext();
    void findPrevious();
    void replace();
    // In steps, the window answering: the bar shows how far it is and a Cancel while it searches.
    void replaceAll();
    // The Replace all running now, or nullptr.
    ReplaceAllRun *replaceAllRun() const { return m_replaceRun.get(); }
    // Escape: the bar hidden, the marks gone, the text has the keyboard again.
    void closeBar();

    // Bytes of the script searched per step of the count; one step takes some 10 ms.
    static constexpr qsizetype kStepBytes = 4 * 1024 * 1024;
    // Runs the count to its end at once (for tests and the benchmarks).
    void finishCount();
    bool isCounting() const;

    QLineEdit *findField() const { return m_findField; }
    QLineEdit *replaceField() const { return m_replaceField; }
    QCheckBox *matchCase() const { return m_matchCase; }
    QCheckBox *wholeWord() const { return m_wholeWord; }
    QCheckBox *regex() const { return m_regex; }
    QLabel *status() const { return m_status; }
    QPushButton *replaceButton() const { return m_replace; }
    QPushButton *replaceAllButton() const { return m_replaceAll; }
    QPushButton *cancelReplaceButton() const { return m_cancelReplace; }
    bool isReplaceShown() const;
    int indicator() const { return m_search.indicator(); }

signals:
    // Shown, hidden, or a row more or less: the window gives the bar its room again.
    void heightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(bool withReplace);
    SearchPattern pattern() const;
    void restart(bool selectFound);
    void step();
    void find(bool backward);
    void showStatus();
    void showError(const QString &error);
    void replaceAllEnded(const QString &note);
    void enableFields(bool enabled);

    EditorPane &m_pane;
    PaneSearch m_search;
    QLineEdit *m_findField;
    QToolButton *m_previous;
    QToolButton *m_next;
    QLabel *m_status;
    QToolButton *m_close;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeWord;
    QCheckBox *m_regex;
    QWidget *m_replaceRow;
    QLineEdit *m_replaceField;
    QPushButton *m_replace;
    QPushButton *m_replaceAll;
    QPushButton *m_cancelReplace;
    std::unique_ptr<ReplaceAllRun> m_replaceRun;

    std::unique_ptr<SearchPass> m_pass;
    bool m_selectFound = false; // the running pass selects the match it finds
    qsizetype m_anchor = 0;     // where typing in the field searches from
    qint64 m_ordinal = 0;       // "N из M" once the count is done
    qint64 m_total = 0;
    QString m_note; // a word on the last step: went round, replaced
    QTimer m_stepTimer;
    QTimer m_changedTimer; // the text changed: count again once the change is over
};
