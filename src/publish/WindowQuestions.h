// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishQuestions.h"
#include "core/MessageBoxes.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A publish's (or a check on the host's) questions, asked on the window's thread while the
// job's thread waits for the answer; a window that goes away answers no to whatever is still
// pending.
class WindowQuestions : public PublishQuestions
{
public:
    // The question about a changed copy on the server, asked with that copy at hand; without
    // one, the plain Yes/No question.
    using ServerCopyQuestion = std::function<bool(const QString &text, const QByteArray &serverCopy)>;

    WindowQuestions(QObject &window, MessageBoxes &boxes, ServerCopyQuestion serverCopy = {})
        : m_window(window), m_boxes(boxes), m_serverCopy(std::move(serverCopy))
    {
    }

    bool trustNewHost(const QString &text) override
    {
        return ask<bool>([this, text] { return m_boxes.askYesNo(text); }, false);
    }
    std::optional<QString> secret(const QString &prompt) override
    {
        return ask<std::optional<QString>>([this, prompt] { return m_boxes.askSecret(prompt); }, std::nullopt);
    }
    bool replaceRemote(const QString &text) override
    {
        return ask<bool>([this, text] { return m_boxes.askYesNo(text); }, false);
    }
    bool replaceServerCopy(const QString &text, const QByteArray &serverCopy) override
    {
        if (!m_serverCopy)
            return replaceRemote(text);
        return ask<bool>([this, text, serverCopy] { return m_serverCopy(text, serverCopy); }, false);
    }

    // Asks again after an abandon (a new job on the same window).
    void resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = false;
    }

    void abandon()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_answered.notify_all();
    }

private:
    template <typename Answer, typename Question> Answer ask(Question question, Answer refusal)
    {
        auto answer = std::make_shared<std::optional<Answer>>();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_abandoned)
                return refusal;
        }
        QMetaObject::invokeMethod(
            &m_window,
            [this, answer, question] {
                Answer given = question();
                std::lock_guard<std::mutex> lock(m_mutex);
                *answer = std::move(given);
                m_answered.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_answered.wait(lock, [&] { return answer->has_value() || m_abandoned; });
        return answer->has_value() ? **answer : refusal;
    }

    QObject &m_window;
    MessageBoxes &m_boxes;
    ServerCopyQuestion m_serverCopy;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_abandoned = false;
};

