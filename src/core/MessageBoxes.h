// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Buttons and icon of a message box, by the style values the program's design uses.
enum class MessageStyle : int {
    Ok = 0,             // a bare OK button, no icon: plain notes
    OkQuestion = 32,    // OK with the question-mark icon: failure reports
    YesNoQuestion = 36, // Yes and No with the question-mark icon: the program's questions
};

enum class MessageAnswer : int { Ok = 1, Yes = 6, No = 7 };

// Every message box the program shows goes through here, so that tests can answer them. The
// widgets side shows them as real boxes; commands only ever see this interface.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer show(const QString &title, const QString &text, MessageStyle style) = 0;

    // The program's Yes/No question, titled with the application title; only Yes is yes.
    bool askYesNo(const QString &text);

    // A plain note with a bare OK button, titled with the application title.
    void tell(const QString &text);

    // A password or a key's passphrase, typed hidden after `prompt`; nothing when cancelled.
    // It is the caller's to keep in memory only.
    virtual std::optional<QString> askSecret(const QString &prompt) = 0;
};
