// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QPlainTextEdit;

// The changes of a kept text against the script on disk, as a unified diff, read only; or of
// any two texts, given a title and a line that says which is which.
class TextDifferences : public QDialog
{
    Q_OBJECT

public:
    TextDifferences(const QString &diff, QWidget *parent = nullptr);
    TextDifferences(const QString &diff, const QString &title, const QString &legend, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return m_view; }

private:
    QPlainTextEdit *m_view;
};
