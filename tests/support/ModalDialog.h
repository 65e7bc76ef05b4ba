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
    bool ended = false;    // the wait is over: the step ran, or no dialog came in time
};

// Runs `step` on the modal dialog of type Dialog once a command has opened it. The wait is
// bounded: a dialog that has not opened within about three seconds is given up on, and one
// that the step leaves open is closed after as long, so a hang fails the test in seconds
// (VERIFY_MODAL_DONE) instead of at the suite's time limit.
template <typename Dialog, typename Step> std::shared_ptr<ModalWait> onModalDialog(Step step)
{
    constexpr int kTries = 300, kEveryMs = 10;
    auto wait = std::make_shared<ModalWait>();
    // Held by the timer that calls it next, not by itself: nothing is left once the wait ends.
    auto poll = std::make_shared<std::function<void(int)>>();
    const std::weak_ptr<std::function<void(int)>> self = poll;
    *poll = [wait, step, self](int triesLeft) {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (triesLeft > 0)
                QTimer::singleShot(kEveryMs, [next = self.lock(), triesLeft] { (*next)(triesLeft - 1); });
            else
                wait->ended = true;
            return;
        }
        wait->ran = true;
        wait->ended = true;
        step(dialog);
        QTimer::singleShot(kTries * kEveryMs, [wait] {
            if (QWidget *open = QApplication::activeModalWidget()) {
                wait->leftOpen = true;
                open->close();
            }
        });
    };
    QTimer::singleShot(0, [poll] { (*poll)(kTries); });
    return wait;
}

#define VERIFY_MODAL_DONE(wait)                                                                                        \
    do {                                                                                                               \
        QVERIFY2((wait)->ran, "the dialog never opened");                                                              \
        QVERIFY2(!(wait)->leftOpen, "the dialog was left open");                                                       \
    } while (false)
