#pragma once

#include <QString>

class QWidget;

// Buttons and icon of a message box, by the style values the program's design uses.
enum class MessageStyle : int {
    Ok = 0,             // a bare OK button, no icon
    OkQuestion = 32,    // OK with the question-mark icon: failure reports
    YesNoQuestion = 36, // Yes and No with the question-mark icon: the program's questions
};

enum class MessageAnswer : int { Ok = 1, Yes = 6, No = 7 };

// Every message box the program shows goes through here, so that tests can answer them.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const QString &title, const QString &text, MessageStyle style) = 0;

    // The program's Yes/No question, titled with the application title; only Yes is yes.
    bool askYesNo(const QString &text);
};

class QtMessageBoxes : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    MessageAnswer show(const QString &title, const QString &text, MessageStyle style) override;

private:
    QWidget *m_parent;
};
