// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartSysInfo.h"

#include "GetKeyValue.h"
#include "core/Failure.h"
#include "core/MessageBoxes.h"
#include "platform/ExecutableFolder.h"
#include "platform/ProcessStarter.h"
#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QFileInfo>
#include <optional>

namespace {

std::optional<QString> readText(Registry &registry, const char *keyName, const char *valueName)
{
    std::string value;
    if (!GetKeyValue(registry, kHkeyLocalMachine, keyName, valueName, value))
        return std::nullopt;
    // Registry texts are in the ANSI code page, as the program's 8-bit files are.
    const QByteArray bytes(value.data(), qsizetype(value.size()));
    return QString::fromUtf8(decodeToUtf8(bytes, TextEncoding::Ansi));
}

// A path that names a program file is quoted, so that a blank in it (as in "Program Files")
// cannot make the system start a shorter path's program instead.
QString commandFor(const QString &text)
{
    if (QFileInfo(text).isFile() && !text.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

void start(ProcessStarter &processes, const QString &text)
{
    processes.start(commandFor(text), ShowStyle::Normal);
}

} // namespace

void StartSysInfo(Registry &registry, ProcessStarter &processes, MessageBoxes &boxes)
{
    try {
        if (const auto command = readText(registry, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH")) {
            start(processes, *command);
            return;
        }
        if (const auto folder = readText(registry, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO")) {
            const QString tool = joinNative(*folder, QStringLiteral("MSINFO32.EXE"));
            if (QFileInfo(tool).isFile()) {
                start(processes, tool);
                return;
            }
        }
    } catch (const Failure &) {
        // the same message as for a tool that is not there
    }
    boxes.tell(kSysInfoUnavailable);
}
