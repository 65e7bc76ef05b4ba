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
#include "preview/OutputPanel.h"
#include "syntax/SyntaxCheck.h"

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
      m_run(m_state, seams.processes, seams.boxes),
      m_output(new OutputPanel(this)),
      m_preview(m_state, m_document, seams.processes, seams.boxes, *m_output),
      m_check(std::make_unique<SyntaxCheck>(m_state, *Text1, m_document, seams.boxes, *m_output))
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
    mnPreview = addItem(mnExec, "mnPreview", QStringLiteral("&Preview"), QKeySequence(Qt::CTRL | Qt::Key_F5));
    mnCheck = addItem(mnExec, "mnCheck", QStringLiteral("Check &syntax"), QKeySequence(Qt::CTRL | Qt::Key_F7));

    mnOptions = bar->addMenu(QStringLiteral("&Options"));
    mnOptions->setObjectName(QStringLiteral("mnOptions"));
    mnConf = addItem(mnOptions, "mnConf", QStringLiteral("&Configuration"), QKeySequence(Qt::Key_F2));

    // About is an item of the bar itself, without a menu of its own.
    mnAbout = bar->addAction(QStringLiteral("&About"));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));

    // The menu's keys win over the pane's own (Ctrl+A and Ctrl+X above all).
    QList<QKeySequence> keys;
    for (QAction *action : {mnOpen, mnSave, mnSaveAs, mnNew, mnExit, mnRun, mnConf, mnPreview, mnCheck})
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
    connect(mnPreview, &QAction::triggered, this, [this] { m_preview.Preview(); });
    connect(mnCheck, &QAction::triggered, this, [this] { m_check->Check(); });
    connect(m_output, &OutputPanel::lineChosen, this, [this](int line) { OutputPanel::goToLine(*Text1, line); });
    connect(m_output, &OutputPanel::shownChanged, this, [this] { placePanes(true); });
    connect(mnConf, &QAction::triggered, this, [this] { showConfiguration(); });
    connect(mnAbout, &QAction::triggered, this, [this] { showAbout(); });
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
    placePanes(false);
}

void frmMain::placePanes(bool panelToggled)
{
    const PaneAreas areas = paneAreas(size(), menuBar()->height(), !m_output->isHidden());
    Text1->setGeometry(areas.pane);
    if (!m_output->isHidden())
        m_output->setGeometry(areas.panel);
    else if (panelToggled)
        Text1->setFocus(); // the panel was hidden: back to the text
}

void frmMain::showCaption(CaptionForm form)
{
    // Qt reads "[*]" in a title as the modified mark; doubled, it stands for itself.
    QString title = captionText(form, m_state.CurrentPath);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(title);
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
