// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

// What became of a wait for a modal dialog.
struct ModalWait
{
    bool ran = false;      // the step ran on the dialog
    bool leftOpen = false; // the dialog was still open long after the step, and was closed
};

// Runs `step` on the modal dialog of type Dialog once a command has opened it. The wait is
// bounded: a dialog that has not opened within about three seconds is given up on, and one
// that the step leaves open is closed after as long, so a hang fails the test in seconds
// (VERIFY_MODAL_DONE) instead of at the suite's time limit.
template <typename Dialog, typename Step> std::shared_ptr<ModalWait> onModalDialog(Step step)
{
    constexpr int kTries = 300, kEveryMs = 10;
    auto wait = std::make_shared<ModalWait>();
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [wait, step, poll](int triesLeft) {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (triesLeft > 0)
                QTimer::singleShot(kEveryMs, [poll, triesLeft] { (*poll)(triesLeft - 1); });
            else
                *poll = nullptr;
            return;
        }
        wait->ran = true;
        step(dialog);
        QTimer::singleShot(kTries * kEveryMs, [wait] {
            if (QWidget *open = QApplication::activeModalWidget()) {
                wait->leftOpen = true;
                open->close();
            }
        });
        *poll = nullptr;
    };
    QTimer::singleShot(0, [poll] { (*poll)(kTries); });
    return wait;
}

#define VERIFY_MODAL_DONE(wait)                                                                                        \
    do {                                                                                                               \
        QVERIFY2((wait)->ran, "the dialog never opened");                                                              \
        QVERIFY2(!(wait)->leftOpen, "the dialog was left open");                                                       \
    } while (false)
