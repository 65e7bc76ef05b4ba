#include "frmMain.h"

#include "widgets/Icons.h"
#include "core/MessageBoxes.h"
#include "PaneLayout.h"
#include "about/frmAbout.h"
#include "core/ReportFailure.h"
#include "widgets/Twips.h"
#include "editor/EditorPane.h"
#include "core/Failure.h"
#include "settings/frmOpt.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

frmMain::frmMain(const frmMainSeams &seams, QWidget *parent)
    : QMainWindow(parent),
      Text1(new EditorPane(this)),
      CDLG(seams.fileDialogs),
      m_seams(seams),
      m_settings(seams.settingsFolder),
      m_document(m_state, *Text1, CDLG, seams.boxes, [this](CaptionForm form) { showCaption(form); }),
      m_run(m_state, seams.processes, seams.boxes)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kApplicationTitle);
    setWindowIcon(programIcon(QStringLiteral("korvel")));

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setCentralWidget(Text1);
    createMenus();
    connectCommands();

    move(twipsPoint(735, 1170));
    resize(twips(7155), twips(4650) + menuBar()->sizeHint().height());
}

frmMain::~frmMain() = default;

QAction *frmMain::addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &key)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    menu->addAction(action);
    return action;
}

void frmMain::createMenus()
{
    QMenuBar *bar = menuBar();
    mnFile = bar->addMenu(QStringLiteral("&File"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnOpen = addItem(mnFile, "mnOpen", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O));
    mnSave = addItem(mnFile, "mnSave", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    mnSaveAs = addItem(mnFile, "mnSaveAs", QStringLiteral("Save &as"), QKeySequence(Qt::CTRL | Qt::Key_A));
    mnNew = addItem(mnFile, "mnNew", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    mnExit = addItem(mnFile, "mnExit", QStringLiteral("&Exit"), QKeySequence(Qt::CTRL | Qt::Key_X));

    mnExec = bar->addMenu(QStringLiteral("&Execute"));
    mnExec->setObjectName(QStringLiteral("mnExec"));
    mnRun = addItem(mnExec, "mnRun", QStringLiteral("&Run"), QKeySequence(Qt::Key_F5));

    mnOptions = bar->addMenu(QStringLiteral("&Options"));
    mnOptions->setObjectName(QStringLiteral("mnOptions"));
    mnConf = addItem(mnOptions, "mnConf", QStringLiteral("&Configuration"), QKeySequence(Qt::Key_F2));

    // About is an item of the bar itself, without a menu of its own.
    mnAbout = bar->addAction(QStringLiteral("&About"));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));

    // The menu's keys win over the pane's own (Ctrl+A and Ctrl+X above all).
    QList<QKeySequence> keys;
    for (QAction *action : {mnOpen, mnSave, mnSaveAs, mnNew, mnExit, mnRun, mnConf})
        keys.append(action->shortcut());
    Text1->releaseKeys(keys);
}

void frmMain::connectCommands()
{
    connect(mnNew, &QAction::triggered, this, [this] { m_document.New(); });
    connect(mnOpen, &QAction::triggered, this, [this] { m_document.Open(); });
    connect(mnSave, &QAction::triggered, this, [this] { m_document.Save(); });
    connect(mnSaveAs, &QAction::triggered, this, [this] { m_document.SaveAs(); });
    connect(mnExit, &QAction::triggered, this, [this] {
        if (m_document.Exit())
            emit exitRequested();
    });
    connect(mnRun, &QAction::triggered, this, [this] { m_run.Run(); });
    connect(mnConf, &QAction::triggered, this, [this] { showConfiguration(); });
    connect(mnAbout, &QAction::triggered, this, [this] { showAbout(); });
    connect(Text1, &EditorPane::fileDropped, this,
            [this](const QString &path) { m_document.OpenPath(path, DocumentCommands::SaveQuestion::Ask); });
}

void frmMain::showConfiguration()
{
    frmOpt dialog(m_state, m_settings, m_seams.boxes, this);
    dialog.exec();
}

void frmMain::showAbout()
{
    frmAbout dialog(m_seams.registry, m_seams.processes, m_seams.boxes, this);
    dialog.exec();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_document.Close())
        event->accept();
    else
        event->ignore();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Text1->setGeometry(paneGeometry(size(), menuBar()->height()));
}

void frmMain::showCaption(CaptionForm form)
{
    // Qt reads "[*]" in a title as the modified mark; doubled, it stands for itself.
    QString title = captionText(form, m_state.CurrentPath);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(title);
}

void frmMain::openFromCommandLine(const QStringList &arguments)
{
    if (arguments.size() > 1)
        m_document.OpenPath(arguments.at(1), DocumentCommands::SaveQuestion::Skip);
}

void frmMain::Load()
{
    try {
        m_state.UntitledName = kUntitledName;
        m_state.CurrentPath = m_state.UntitledName;
        showCaption(CaptionForm::ColonBlank);
        m_settings.LoadSettings(m_state);
        CDLG.setInitDir(m_state.CgiBinDir);
    } catch (const Failure &failure) {
        ReportFailure(m_seams.boxes, failure.description());
    }
}
