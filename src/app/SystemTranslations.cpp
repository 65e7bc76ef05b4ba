#include "SystemTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    return installed;
}
