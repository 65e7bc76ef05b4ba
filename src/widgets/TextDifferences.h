// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QPlainTextEdit;

// The changes of a kept text against the script on disk, as a unified diff, read only.
class TextDifferences : public QDialog
{
    Q_OBJECT

public:
    TextDifferences(const QString &diff, QWidget *parent = nullptr);

    QPlainTextEdit *view() const { return m_view; }

private:
    QPlainTextEdit *m_view;
};
