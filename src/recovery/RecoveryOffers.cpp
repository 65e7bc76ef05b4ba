// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecoveryOffers.h"

#include "EditJournal.h"
#include "RecoveryCheck.h"
#include "core/Failure.h"
#include "document/DocumentFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Offers leftover recovery copies one at a time, the front of m_offers being the current one.
// find() or adopt() fills the list; message(), diskText(), journal() and recoveredText() then read
// the front entry, and remove() or keep() drops it so that the next comes up. The list must not be
// empty when any of these is called.
const QString kUntitled = QStringLiteral("неназван.cgi");

QString shownName(const RecoveryCopy &copy)
{
    return copy.untitled() ? kUntitled : QDir::toNativeSeparators(copy.path);
}

} // namespace

RecoveryOffers::RecoveryOffers(RecoveryStore store, QString ownId) : m_store(std::move(store)), m_ownId(std::move(ownId))
{}

void RecoveryOffers::find()
{
    // The check takes a stop flag; this one stays false, so the search runs to its end before
    // find() returns.
    const std::atomic<bool> never{false};
    adopt(RecoveryCheck::run(m_store, m_ownId, never));
}

void RecoveryOffers::adopt(std::vector<Offer> offers)
{
    m_offers = std::move(offers);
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
    // A script that has since vanished reads as empty text, like a document never saved, instead
    // of failing.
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
    // With the disk file unchanged the kept content is not looked at. Otherwise it must exist and
    // still match the fingerprint in the copy, because journal positions mean nothing on other
    // bytes.
    if (offer.diskChanged && !(QFileInfo::exists(kept) && copy.disk.describes(kept)))
        throw Failure(QStringLiteral("Файл %1 изменился после того, как копия была сделана: правки не к чему "
                                     "применить. Копия оставлена: %2")
                          .arg(shownName(copy), offer.file));
    QByteArray base = offer.diskChanged ? DocumentFile::read(kept).utf8 : diskText();
    // A save adds a final line end that the text had not: the edits were made to the text.
    if (base.size() < copy.baseLength)
        throw Failure(QStringLiteral("Файл %1 короче, чем был. Копия оставлена: %2").arg(shownName(copy), offer.file));
    // For example, a text of 2 bytes saved with an added line end reads back as 3; baseLength 2
    // cuts it to what the edits counted from.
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
    // The files go while the offer still holds its lock, and before next() erases the entry that
    // the id is read from.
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
