// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemTranslations.h"

#include <QApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The program's own items in the pane's context menu, in Russian: the edit items beside them
// come from QScintilla's catalogue.
class ContextMenuTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    // No catalogue file is loaded, so the base class would answer true, and Qt announces no
    // language change for an empty translator.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string means "not mine": Qt then asks the next translator and in the end shows
        // the source text.
        if (qstrcmp(context, "EditorPane") != 0)
            return QString();
        // Keys must match the source texts letter for letter, ampersand included; a text not found
        // here gives a null string too.
        static const QHash<QString, QString> russian = {
            {QStringLiteral("&Find"), QStringLiteral("&Найти")},
            {QStringLiteral("&Replace"), QStringLiteral("&Заменить")},
            {QStringLiteral("Find &next"), QStringLiteral("Найти &далее")},
            {QStringLiteral("Find &previous"), QStringLiteral("Найти &предыдущее")},
            {QStringLiteral("&Go to line"), QStringLiteral("&Перейти к строке")},
        };
        return russian.value(QString::fromUtf8(sourceText));
    }
};

} // namespace

void installSystemTranslations(QApplication &app)
{
    installTranslations(app, QLocale::system());
}

QList<QTranslator *> installTranslations(QApplication &app, const QLocale &locale)
{
    // Qt's folder, then one beside the executable (the Windows build), then the program's own.
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QApplication::applicationDirPath() + QStringLiteral("/translations"),
                               QStringLiteral(":/translations")};
    QList<QTranslator *> installed;
    // For each catalogue the first folder with a match wins: in Russian, a qtbase_ru.qm in Qt's
    // folder keeps the other two from being tried. A catalogue found nowhere is passed over.
    for (const QString &catalogue : {QStringLiteral("qtbase"), QStringLiteral("qscintilla")}) {
        for (const QString &folder : folders) {
            auto *translator = new QTranslator(&app);
            if (translator->load(locale, catalogue, QStringLiteral("_"), folder)) {
                QApplication::installTranslator(translator);
                installed.append(translator);
                break;
            }
            delete translator;
        }
    }
    if (locale.language() == QLocale::Russian) {
        // Installed last, it is the first one Qt asks, since the newest translator is searched
        // first.
        auto *translator = new ContextMenuTranslator(&app);
        QApplication::installTranslator(translator);
        installed.append(translator);
    }
    // The application, as their parent, owns the translators in the list.
    return installed;
}
