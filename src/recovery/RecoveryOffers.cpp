// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryOffers.h"

#include "EditJournal.h"
#include "core/Failure.h"
#include "document/DocumentFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUntitled = QStringLiteral("неназван.cgi");

QString shownName(const RecoveryCopy &copy)
{
    return copy.untitled() ? kUntitled : QDir::toNativeSeparators(copy.path);
}

// Whether `copy` holds nothing that the script on disk lacks: a journal with no edit in it, or
// a text that is the file's (a save adds a final line end the text may lack). Offering it would
// only ask the user to choose between two equal texts, after a run that ended with nothing
// unsaved (a SIGTERM, a crash between a load and its first edit).
bool addsNothing(const RecoveryCopy &copy, bool diskChanged)
{
    if (copy.untitled() || diskChanged)
        return false;
    if (copy.kind == RecoveryCopy::Kind::Journal)
        return copy.body.isEmpty();
    const QByteArray disk = DocumentFile::read(copy.path).utf8;
    if (!disk.startsWith(copy.body))
        return false;
    const QByteArray rest = disk.mid(copy.body.size());
    return rest.isEmpty() || rest == "\n" || rest == "\r\n" || rest == "\r";
}

} // namespace

RecoveryOffers::RecoveryOffers(RecoveryStore store, QString ownId) : m_store(std::move(store)), m_ownId(std::move(ownId))
{}

void RecoveryOffers::find()
{
    m_offers.clear();
    if (m_store.folder().isEmpty() || !QFileInfo(m_store.folder()).isDir())
        return;
    for (const QString &id : m_store.ids()) {
        if (id == m_ownId)
            continue;
        std::unique_ptr<QLockFile> lock;
        try {
            lock = m_store.tryLock(id);
        } catch (const Failure &) {
            return; // a folder that cannot be made owner-only is not read from
        }
        if (!lock)
            continue; // a running program writes it
        Offer offer;
        offer.id = id;
        offer.file = QDir::toNativeSeparators(m_store.copyPath(id));
        offer.lock = std::move(lock);
        try {
            RecoveryCopy copy = m_store.read(id);
            if (copy.state == RecoveryCopy::State::Offered) {
                m_store.remove(id);
                continue;
            }
            if (copy.state == RecoveryCopy::State::Discarded) {
                RecoveryCopy offered = copy;
                offered.state = RecoveryCopy::State::Offered;
                m_store.write(id, offered);
            }
            offer.diskChanged = !copy.untitled() && !copy.disk.describes(copy.path);
            if (addsNothing(copy, offer.diskChanged)) {
                m_store.remove(id);
                continue;
            }
            offer.copy = std::move(copy);
        } catch (const Failure &failure) {
            offer.problem = failure.description();
        }
        m_offers.push_back(std::move(offer));
    }
}

QString RecoveryOffers::message() const
{
    const Offer &offer = current();
    if (!offer.copy)
        return QStringLiteral("Не удалось прочитать копию несохранённого текста %1. Копия оставлена на месте.")
            .arg(offer.problem);
    const RecoveryCopy &copy = *offer.copy;
    const QString when = copy.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QString text = copy.state == RecoveryCopy::State::Live
                       ? QStringLiteral("Найден несохранённый текст %1 от %2").arg(shownName(copy), when)
                       : QStringLiteral("Текст, не сохранённый при выходе: %1 от %2").arg(shownName(copy), when);
    if (offer.diskChanged)
        text += QStringLiteral(". Файл на диске изменился с тех пор");
    return text;
}

QByteArray RecoveryOffers::diskText() const
{
    const RecoveryCopy &copy = *current().copy;
    if (copy.untitled() || !QFileInfo::exists(copy.path))
        return QByteArray();
    return DocumentFile::read(copy.path).utf8;
}

QByteArray RecoveryOffers::recoveredText() const
{
    const Offer &offer = current();
    if (!offer.copy)
        throw Failure(offer.problem);
    const RecoveryCopy &copy = *offer.copy;
    if (copy.kind == RecoveryCopy::Kind::Text)
        return copy.body;
    // The edits go onto the file as they found it: the file on disk, or where it changed since,
    // the content kept beside the copy.
    const QString kept = m_store.basePath(offer.id);
    if (offer.diskChanged && !(QFileInfo::exists(kept) && DiskFingerprint::of(kept) == copy.disk))
        throw Failure(QStringLiteral("Файл %1 изменился после того, как копия была сделана: правки не к чему "
                                     "применить. Копия оставлена: %2")
                          .arg(shownName(copy), offer.file));
    QByteArray base = offer.diskChanged ? DocumentFile::read(kept).utf8 : diskText();
    // A save adds a final line end that the text had not: the edits were made to the text.
    if (base.size() < copy.baseLength)
        throw Failure(QStringLiteral("Файл %1 короче, чем был. Копия оставлена: %2").arg(shownName(copy), offer.file));
    base.truncate(copy.baseLength);
    return EditJournal::replay(std::move(base), copy.body);
}

QByteArray RecoveryOffers::journal() const
{
    const RecoveryCopy &copy = *current().copy;
    return copy.kind == RecoveryCopy::Kind::Journal ? copy.body : QByteArray();
}

void RecoveryOffers::remove()
{
    m_store.remove(current().id);
    next();
}

void RecoveryOffers::keep()
{
    next();
}

void RecoveryOffers::next()
{
    m_offers.erase(m_offers.begin()); // and its lock with it
}
