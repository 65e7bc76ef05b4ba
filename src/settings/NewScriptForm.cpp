// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewScriptForm.h"

#include "UserSettings.h"

namespace {

// Keeps, for each user, the encoding and line ends a new script starts with, as short words in the
// user's configuration file. choose() writes both words and chosen() reads them back, so the two
// must agree on their spelling.
constexpr char kEncoding[] = "NewScript/Encoding";
constexpr char kLineEnd[] = "NewScript/LineEnd";

} // namespace

NewScriptForm NewScriptForm::chosen()
{
    const auto settings = UserSettings::open();
    const QString encoding = settings->value(QLatin1String(kEncoding)).toString();
    const QString lineEnd = settings->value(QLatin1String(kLineEnd)).toString();
    // A key that is missing or holds another word falls back to the system's encoding or the
    // platform's line ends, each independently of the other.
    return {encoding == QLatin1String("utf-8")  ? TextEncoding::Utf8
            : encoding == QLatin1String("ansi") ? TextEncoding::Ansi
                                                : systemEncoding(),
            lineEnd == QLatin1String("lf")     ? LineEnd::Lf
            : lineEnd == QLatin1String("crlf") ? LineEnd::CrLf
                                               : platformLineEnd()};
}

void NewScriptForm::choose(const NewScriptForm &form)
{
    const auto settings = UserSettings::open();
    settings->setValue(QLatin1String(kEncoding),
                       form.encoding == TextEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("ansi"));
    settings->setValue(QLatin1String(kLineEnd),
                       form.lineEnd == LineEnd::CrLf ? QStringLiteral("crlf") : QStringLiteral("lf"));
}
