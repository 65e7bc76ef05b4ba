// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A form's widget by the name the form gave it, the way a test reaches the form's private
// parts. A name the form does not have ends the test program at once, naming it.
template <typename Widget> Widget *formChild(const QObject &form, const char *name)
{
    auto *child = form.findChild<Widget *>(QLatin1String(name));
    if (child == nullptr) {
        std::fprintf(stderr, "%s has no child %s of the expected type\n", qPrintable(form.objectName()), name);
        std::abort();
    }
    return child;
}
