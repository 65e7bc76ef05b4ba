// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MessageBoxes.h"

class QWidget;

// The program's message boxes as Qt's own, over `parent`.
class QtMessageBoxes : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    MessageAnswer show(const QString &title, const QString &text, MessageStyle style) override;
    std::optional<QString> askSecret(const QString &prompt) override;

private:
    QWidget *m_parent;
};
