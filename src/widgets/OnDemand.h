// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>
#include <vector>

// A widget that waits for its feature, made the first time something asks for it: a start
// without it is quicker. What must be joined to the widget itself (a signal, a context menu)
// is given to whenMade(), which runs it at once if the widget is there and otherwise as soon
// as it is made. The widget belongs to the parent `make` gives it.
template <typename Widget> class OnDemand
{
public:
    explicit OnDemand(std::function<Widget *()> make) : m_make(std::move(make)) {}
    OnDemand(const OnDemand &) = delete;
    OnDemand &operator=(const OnDemand &) = delete;

    Widget &get()
    {
        if (!m_widget) {
            m_widget = m_make();
            for (const auto &join : std::exchange(m_joins, {}))
                join(*m_widget);
        }
        return *m_widget;
    }

    // The widget if it has been made, or nullptr.
    Widget *made() const { return m_widget; }

    void whenMade(std::function<void(Widget &)> join)
    {
        if (m_widget)
            join(*m_widget);
        else
            m_joins.push_back(std::move(join));
    }

private:
    std::function<Widget *()> m_make;
    Widget *m_widget = nullptr;
    std::vector<std::function<void(Widget &)>> m_joins;
};
