// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmOpt.h"

#include "SettingsFile.h"
#include "core/AppState.h"
#include "core/Failure.h"
#include "core/ReportFailure.h"
#include "widgets/CentreOnOwner.h"
#include "widgets/DesignFont.h"
#include "widgets/FixedDialog.h"
#include "widgets/Icons.h"
#include "widgets/Twips.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Builds the settings dialog in code, from measurements in twips, and carries three settings
// between the shared AppState and three text boxes. Showing the dialog fills the boxes; OK copies
// them back to AppState and then stores them in the settings file. Until OK the edits live in the
// boxes alone, which is why Cancel needs nothing more than reject. The widgets belong to the
// parents they are made with, so nothing is deleted by hand.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QLineEdit *makeBox(QWidget *parent, const char *name, QRect geometry)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect geometry)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

// The settings, the settings file and the message boxes are held by reference and must outlive the
// dialog.
frmOpt::frmOpt(AppState &state, const SettingsFile &settings, MessageBoxes &boxes, QWidget *owner)
    : QDialog(owner, kFixedDialogFrame),
      m_state(state),
      m_settings(settings),
      m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmOpt"));
    setWindowTitle(QStringLiteral("Form2"));
    setWindowIcon(programIcon(QStringLiteral("settings")));
    setFont(designFont(8));
    setFixedSize(twipsSize(4680, 2100));

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twipsRect(15, -15, 4665, 1065));
    Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    Label5 = makeLabel(Picture1, "Label5", QStringLiteral("Дирректория сервера"), twipsRect(45, 45, 1695, 195));
    Label5->adjustSize(); // this one sizes itself to its text
    Label6 = makeLabel(Picture1, "Label6", QStringLiteral("CGI-BIN дирректория"), twipsRect(90, 405, 1845, 240));
    Label4 = makeLabel(Picture1, "Label4", QStringLiteral("Бровзер"), twipsRect(90, 720, 1725, 255));
    Text1 = makeBox(Picture1, "Text1", twipsRect(1845, 15, 2685, 285));
    Text2 = makeBox(Picture1, "Text2", twipsRect(1830, 345, 2700, 285));
    Text3 = makeBox(Picture1, "Text3", twipsRect(1815, 675, 2715, 300));
    // The captions hold no ampersand, so the buddies add no shortcut keys; they tie each label to
    // its box for accessibility tools.
    Label5->setBuddy(Text1);
    Label6->setBuddy(Text2);
    Label4->setBuddy(Text3);
    Line4 = addLine(15, 4680, 330);
    Line4->setObjectName(QStringLiteral("Line4"));
    Line5 = addLine(0, 4680, 660);
    Line5->setObjectName(QStringLiteral("Line5"));
    Line6 = addLine(15, 4680, 975);
    Line6->setObjectName(QStringLiteral("Line6"));

    Command1 = makeButton(this, "Command1", QStringLiteral("&OK"), twipsRect(210, 1560, 1800, 450));
    Command2 = makeButton(this, "Command2", QStringLiteral("&Cancel"), twipsRect(2460, 1560, 1950, 435));
    // As the default button, OK is also clicked by Enter in a text box.
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // Escape and the close box end in reject as well, so all three ways out leave AppState alone.
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);
}

QFrame *frmOpt::addLine(int x1, int x2, int y)
{
    auto *line = new QFrame(Picture1);
    line->setFrameStyle(QFrame::HLine | QFrame::Plain);
    // The width is the difference of the two converted ends, not the conversion of their
    // difference, so rounding cannot shift the right end away from where x2 itself falls.
    line->setGeometry(QRect(twipsPoint(x1, y), QSize(twips(x2) - twips(x1), 1)));
    // A plain frame is drawn in the palette's WindowText colour, so the grey is set there, on a
    // copy of the palette that is then given back to the line.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    line->setPalette(palette);
    return line;
}

void frmOpt::showEvent(QShowEvent *event)
{
    // The dialog is modal: nothing else in the program can become active while it is open,
    // so it becomes the active window once, when it is shown.
    if (!event->spontaneous()) {
        // A spontaneous show comes from the window system, such as a restore after minimizing.
        // Filling the boxes then would overwrite what the user has typed so far.
        centreOnOwner(*this);
        Activate();
    }
    QDialog::showEvent(event);
}

void frmOpt::Activate()
{
    // The texts are read from AppState at each opening, so edits left in the boxes by a cancelled
    // round are dropped.
    Text1->setText(m_state.ServerDir);
    Text2->setText(m_state.CgiBinDir);
    Text3->setText(m_state.BrowserCommand);
    Text1->setFocus();
}

void frmOpt::Command1_Click()
{
    // AppState changes before the file is written, because StoreSettings writes from it.
    m_state.ServerDir = Text1->text();
    m_state.CgiBinDir = Text2->text();
    m_state.BrowserCommand = Text3->text();
    try {
        m_settings.StoreSettings(m_state);
    } catch (const Failure &failure) {
        // The new settings are in force all the same; only the file keeps the old ones.
        ReportFailure(
            m_boxes,
            QStringLiteral("Не удалось записать файл настроек %1:\n%2").arg(m_settings.path(), failure.description()));
    }
    // Reached after a failed write too: the dialog closes as accepted, since the settings have
    // been taken over.
    accept();
}
