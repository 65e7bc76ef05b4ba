// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmAbout.h"

#include "StartSysInfo.h"
#include "core/AppState.h"
#include "widgets/CentreOnOwner.h"
#include "widgets/DesignFont.h"
#include "widgets/FixedDialog.h"
#include "widgets/Icons.h"
#include "widgets/Twips.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

namespace {

const QColor kLabelGrey(0xC7, 0xC1, 0xC0); // &H00C0C1C7&: blue C0, green C1, red C7

// Each arg() fills the lowest-numbered marker left, so the order major, minor, patch matters: 2, 1
// and 0 give "Version 2.1.0".
QString versionText()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(KORVEL_VERSION_MAJOR)
        .arg(KORVEL_VERSION_MINOR)
        .arg(KORVEL_VERSION_PATCH);
}

} // namespace

// The three references are kept for the System Info button, so what they refer to must outlive the
// dialog. Buttons and labels are children of the dialog, which deletes them.
frmAbout::frmAbout(Registry &registry, ProcessStarter &processes, MessageBoxes &boxes, QWidget *owner)
    : QDialog(owner, kFixedDialogFrame),
      m_registry(registry),
      m_processes(processes),
      m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowIcon(programIcon(QStringLiteral("korvel")));
    setFont(designFont(8));
    setFixedSize(twipsSize(5730, 5625));
    move(twipsPoint(2340, 1935));
    m_picture = programPicture(QStringLiteral("about"));
    QPalette palette = this->palette();
    // Black lies under the picture: paintEvent draws m_picture over this background.
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(4380, 75, 1260, 345));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(twipsRect(4365, 510, 1245, 345));
    // A dialog's push button otherwise becomes the default while it has the focus. Without that,
    // Enter still means OK when the focus is here.
    cmdSysInfo->setAutoDefault(false);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(m_registry, m_processes, m_boxes); });

    lblDescription = addLabel("lblDescription",
                              QStringLiteral("Эта программа является редактором для Perl скриптов и текстовых файлов, "
                                             "позволяет выполнять указанный скрипт, взаимодействует с WEB сервером"),
                              twipsRect(3540, 855, 2070, 2445), 9.75);
    lblTitle = addLabel("lblTitle", QString(), twipsRect(945, 3525, 3885, 480), 18);
    lblVersion = addLabel("lblVersion", QString(), twipsRect(915, 4110, 3885, 525), 18);
    lblDisclaimer = addLabel("lblDisclaimer", QStringLiteral("Без гарантий: программа поставляется «как есть»."),
                             twipsRect(135, 4695, 5430, 1245), 18);
    // Comes last because it writes to lblTitle and lblVersion, which were made with empty text
    // above.
    Load();
}

// Makes one child label in the dialog's shared style. The caller keeps the pointer, the dialog the
// ownership.
QLabel *frmAbout::addLabel(const char *name, const QString &text, QRect geometry, qreal pointSize)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(designFont(pointSize));
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelGrey);
    label->setPalette(palette);
    return label;
}

void frmAbout::Load()
{
    setWindowTitle(QStringLiteral("About ") + kApplicationTitle);
    lblVersion->setText(versionText());
    lblTitle->setText(kApplicationTitle);
}

void frmAbout::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The picture is stretched over the whole client area, so the rule must be drawn after it to
    // stay on top.
    painter.drawPixmap(rect(), m_picture);
    // The etched rule under the picture: white, two units wide, with the grey line on it.
    painter.fillRect(QRect(QPoint(twips(60), twips(3405)), QPoint(twips(5609), twips(3405) + 1)), Qt::white);
    // QRect takes in both corner points, so the + 1 above makes the white band two rows high. This
    // line is drawn at the height of the upper row and leaves the lower one white.
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(twipsPoint(60, 3405), twipsPoint(5624, 3405));
}

void frmAbout::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Skipping them leaves a dialog the user has moved where it is.
    if (!event->spontaneous())
        centreOnOwner(*this);
    QDialog::showEvent(event);
}
