// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include "core/CommandLine.h"

#include "PaneLayout.h"
#include "about/frmAbout.h"
#include "core/Failure.h"
#include "core/MessageBoxes.h"
#include "core/ReportFailure.h"
#include "document/DiskChangeBar.h"
#include "document/DiskFollow.h"
#include "document/ProgressRow.h"
#include "document/RecentMenu.h"
#include "editor/EditorPane.h"
#include "editor/GoToLine.h"
#include "find/FindBar.h"
#include "find/GoToLineBar.h"
#include "output/OutputPanel.h"
#include "recovery/RecoveryBar.h"
#include "recovery/RecoveryCommands.h"
#include "recovery/RecoveryKeeper.h"
#include "settings/frmOpt.h"
#include "syntax/ServerCheckCommand.h"
#include "syntax/SyntaxCheck.h"
#include "widgets/Icons.h"
#include "widgets/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

// Joins the menu bar, the text pane and the panels around it to the objects that do the work. A
// menu action calls into the document, run, preview, check or publish commands, and what happens
// there comes back through signals and callbacks that update the caption, the progress row and the
// recovery keeper. All of the geometry goes through placeWidgets, which runs again when the window
// or the pane area is resized or a panel's height changes. Construction makes the menus first,
// then the connections, then the panel slots and the recovery keeper. Load starts the document,
// reads the settings and finally offers recovery.
frmMain::frmMain(const frmMainSeams &seams, QWidget *parent)
    : QMainWindow(parent),
      m_paneArea(new QWidget(this)),
      Text1(new EditorPane(m_paneArea)),
      CDLG(seams.fileDialogs),
      m_seams(seams),
      m_settings(seams.settingsFolder),
      m_document(m_state, *Text1, CDLG, seams.boxes),
      m_run(m_state, m_document.current(), seams.processes, seams.boxes),
      m_findBar(nullptr),
      m_goToLineBar(nullptr),
      m_output([this] {
          // Runs when the panel is made, not while this list is worked through. Until then made()
          // can give null, which the layout code tests for.
          auto *panel = new OutputPanel(m_paneArea);
          setTabOrder(Text1, panel); // next to the text, where it was when made with the window
          return panel;
      }),
      m_preview(m_state, m_document, seams.processes, seams.boxes, m_output),
      m_check(std::make_unique<SyntaxCheck>(m_state, *Text1, m_document, seams.boxes, m_output)),
      m_serverCheck(std::make_unique<ServerCheckCommand>(m_state, *Text1, m_document, seams.boxes, m_output)),
      m_progressRow(new ProgressRow(m_paneArea)),
      m_recoveryBar(new RecoveryBar(m_paneArea)),
      m_diskBar(new DiskChangeBar(m_paneArea)),
      m_publish(std::make_unique<PublishCommand>(m_document, *Text1, seams.fileDialogs, seams.boxes, m_output,
                                                 *m_progressRow, this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kApplicationTitle);
    setWindowIcon(programIcon(QStringLiteral("korvel")));

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_paneArea->setObjectName(QStringLiteral("PaneArea"));
    // With Ignored, the window's layout takes no account of a size hint and gives the area
    // whatever room is left, so the text never dictates the window's size.
    m_paneArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The window's layout can resize the area while the window itself keeps its size, for example
    // when the menu bar changes height. The filter catches that, so that the pane and panels
    // follow.
    m_paneArea->installEventFilter(this);
    setCentralWidget(m_paneArea);
    createMenus();
    createSearchMenu();
    // After the File menu's own items, which keep their places.
    m_recent = new RecentMenu(*mnFile, m_document, seams.boxes);
    connectCommands();
    // The find and go-to bars are made when first wanted: a start without them is quicker.
    addBottomPanel(nullptr);
    // The order of these calls is the order of the panels from top to bottom. The two null entries
    // keep places that madeOnce fills by index through kFindBarSlot and kGoToLineSlot, so a panel
    // put in before them would shift those places.
    addBottomPanel(nullptr);
    addBottomPanel(m_progressRow);
    addBottomPanel(m_recoveryBar);
    addBottomPanel(m_diskBar);
    // The save callbacks set in connectCommands use m_keeper, which exists only from here on, and
    // the reset callback set in here uses m_recent. So this must come after the recent menu is
    // made and before any document is saved.
    keepRecoveryCopies();
    m_diskFollow = std::make_unique<DiskFollow>(m_document, *Text1, *m_diskBar, seams.boxes, this);
    connect(m_diskBar, &DiskChangeBar::heightChanged, this, [this] { placeWidgets(); });

    // Sizes are in twips, 1/1440 of an inch: at 96 dpi, 15 to a pixel, 735 by 1170 is 49 by 78
    // pixels and the size below, 7155 by 4650, is 477 by 310.
    move(twipsPoint(735, 1170));
    // The menu bar as high as the window's layout makes it: its height for that width, which in
    // the Windows styles is a pixel more than its size hint.
    const int width = twips(7155);
    const int menuHeight = menuBar()->heightForWidth(width);
    // The 4650 twips are for the area under the menu bar alone, so the bar's height is added to
    // them. If heightForWidth gives zero or less, the size hint stands in for it.
    resize(width, twips(4650) + (menuHeight > 0 ? menuHeight : menuBar()->sizeHint().height()));
}

// Defined here, where the included headers make the types held by unique_ptr complete: deleting
// them needs that.
frmMain::~frmMain() = default;

// Searches by object name through all levels of children, so it also finds About, which belongs to
// the menu bar and not to the window. An unknown name gives null.
QAction *frmMain::command(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name));
}

// The window owns the action, since adding it to a menu does not pass ownership. The object name
// is what command() looks for, and an empty key sequence leaves the item without a shortcut.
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
    mnServerCheck = addItem(mnExec, "mnServerCheck", QStringLiteral("Check for ser&ver"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F7));
    mnPublish = addItem(mnExec, "mnPublish", QStringLiteral("P&ublish"), QKeySequence(Qt::CTRL | Qt::Key_F6));
    mnPublishTarget = addItem(mnExec, "mnPublishTarget", QStringLiteral("Publish &target..."), QKeySequence());

    mnOptions = bar->addMenu(QStringLiteral("&Options"));
    mnOptions->setObjectName(QStringLiteral("mnOptions"));
    mnConf = addItem(mnOptions, "mnConf", QStringLiteral("&Configuration"), QKeySequence(Qt::Key_F2));
    // After the program's own item: the document's form, captioned with what it is and becomes.
    mnLineEnds = addItem(mnOptions, "mnLineEnds", QString(), QKeySequence());
    // Both form items have no caption yet: connectCommands fills them in from the document and
    // again at each formChanged.
    mnEncoding = addItem(mnOptions, "mnEncoding", QString(), QKeySequence());

    // About is an item of the bar itself, without a menu of its own.
    mnAbout = bar->addAction(QStringLiteral("&About"));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));

    // The menu's keys win over the pane's own (Ctrl+A and Ctrl+X above all).
    QList<QKeySequence> keys;
    // Lists the items that have a key; those left out have none. An item given a shortcut later
    // must be added here too, or its key is not released by the pane.
    for (QAction *action : {mnOpen, mnSave, mnSaveAs, mnNew, mnExit, mnRun, mnConf, mnPreview, mnCheck, mnServerCheck,
                              mnPublish})
        keys.append(action->shortcut());
    Text1->releaseKeys(keys);
}

// Search comes after About, so that the menus the program had keep their places on the bar.
void frmMain::createSearchMenu()
{
    mnSearch = menuBar()->addMenu(QStringLiteral("&Search"));
    mnSearch->setObjectName(QStringLiteral("mnSearch"));
    mnFind = addItem(mnSearch, "mnFind", QStringLiteral("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F));
    mnReplace = addItem(mnSearch, "mnReplace", QStringLiteral("&Replace"), QKeySequence(Qt::CTRL | Qt::Key_H));
    // This replaces the key addItem has just set, so Ctrl+H is named again, and first, to stay the
    // primary shortcut.
    mnReplace->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_H), QKeySequence(Qt::CTRL | Qt::Key_R)});
    mnFindNext = addItem(mnSearch, "mnFindNext", QStringLiteral("Find &next"), QKeySequence(Qt::Key_F3));
    mnFindPrevious = addItem(mnSearch, "mnFindPrevious", QStringLiteral("Find &previous"),
                             QKeySequence(Qt::SHIFT | Qt::Key_F3));
    mnGoToLine = addItem(mnSearch, "mnGoToLine", QStringLiteral("&Go to line"), QKeySequence(Qt::CTRL | Qt::Key_G));

    const QList<QAction *> items = {mnFind, mnReplace, mnFindNext, mnFindPrevious, mnGoToLine};
    QList<QKeySequence> keys;
    // Takes shortcuts() and not shortcut(), so that Ctrl+R is released along with Ctrl+H: five
    // items give six keys.
    for (QAction *action : items)
        keys += action->shortcuts();
    Text1->releaseKeys(keys);
    Text1->addContextActions(items);
}

// A null panel is appended too, as a reserved place. The explicit hide matters because Qt shows a
// child along with its parent unless the child was hidden explicitly.
void frmMain::addBottomPanel(QWidget *panel)
{
    m_bottomPanels.append(panel);
    if (panel)
        panel->hide();
}

// Takes the member pointer by reference, so the first call sets it and later calls return the same
// panel. The new panel starts hidden and enters its reserved slot, from where placeWidgets lays it
// out; Panel must have a heightChanged signal.
template <typename Panel, typename Make> Panel *frmMain::madeOnce(Panel *&panel, int slot, const Make &make)
{
    if (!panel) {
        panel = make();
        panel->hide();
        m_bottomPanels[slot] = panel;
        connect(panel, &Panel::heightChanged, this, [this] { placeWidgets(); });
    }
    return panel;
}

FindBar *frmMain::findBar()
{
    return madeOnce(m_findBar, kFindBarSlot, [this] { return new FindBar(*Text1, m_paneArea); });
}

GoToLineBar *frmMain::goToLineBar()
{
    return madeOnce(m_goToLineBar, kGoToLineSlot, [this] { return new GoToLineBar(*Text1, m_paneArea); });
}

// A panel's height at the window's width: a wrapped message takes the lines it needs.
static int panelHeight(const QWidget &panel, int width)
{
    return panel.hasHeightForWidth() ? panel.heightForWidth(width) : panel.sizeHint().height();
}

// Works in two passes: the heights of the shown panels are summed first, because the pane's size
// depends on the total, and only then are the panels stacked. Setting the area's geometry can lead
// back here through eventFilter; that inner call sets the same rectangle, which causes no further
// resize, so it ends there.
void frmMain::placeWidgets()
{
    // Where the window's layout puts the area, but also in a window too small for its menu bar,
    // where the layout leaves the area as it was.
    m_paneArea->setGeometry(paneGeometry(size(), menuBar()->height()));
    const QSize area = m_paneArea->size();
    int bottom = 0;
    // Asks isHidden and not isVisible, which is false for every child until the window itself is
    // shown.
    for (QWidget *panel : std::as_const(m_bottomPanels))
        if (panel && !panel->isHidden())
            bottom += panelHeight(*panel, area.width());
    // made() only looks, so laying out the window does not create the output panel.
    OutputPanel *output = m_output.made();
    const bool outputShown = output && !output->isHidden();
    // The menu height is 0 because positions are relative to the area, which already starts under
    // the menu. With an area 600 high and bars of 24 and 36, bottom is 60 and 540 remain: a shown
    // output panel takes 180 from y 360, the pane keeps 360, and the bars go to y 540 and 564.
    const PaneAreas areas = paneAreas(area, 0, outputShown, bottom);
    Text1->setGeometry(areas.pane);
    if (outputShown)
        output->setGeometry(areas.panel);
    int y = bottomGeometry(area, 0, bottom).top();
    for (QWidget *panel : std::as_const(m_bottomPanels)) {
        if (!panel || panel->isHidden())
            continue;
        const int height = panelHeight(*panel, area.width());
        panel->setGeometry(0, y, area.width(), height);
        y += height;
    }
}

void frmMain::connectCommands()
{
    connect(mnNew, &QAction::triggered, this, [this] { m_document.New(); });
    connect(mnOpen, &QAction::triggered, this, [this] { m_document.Open(); });
    connect(mnSave, &QAction::triggered, this, [this] { m_document.Save(); });
    connect(mnSaveAs, &QAction::triggered, this, [this] { m_document.SaveAs(); });
    // When Exit gives false nothing is emitted and the window stays as it is.
    connect(mnExit, &QAction::triggered, this, [this] {
        if (m_document.Exit())
            emit exitRequested();
    });
    connect(mnRun, &QAction::triggered, this, [this] { m_run.Run(); });
    connect(mnPreview, &QAction::triggered, this, [this] { m_preview.Preview(); });
    connect(mnCheck, &QAction::triggered, this, [this] { m_check->Check(); });
    connect(mnServerCheck, &QAction::triggered, this, [this] { m_serverCheck->Check(); });
    connect(mnPublish, &QAction::triggered, this, [this] { m_publish->Publish(); });
    connect(mnPublishTarget, &QAction::triggered, this, [this] { m_publish->EditTarget(); });
    // The panel may not exist yet, so its connections wait until it is made.
    m_output.whenMade([this](OutputPanel &panel) {
        connect(&panel, &OutputPanel::lineChosen, this, [this](const QString &path, int line) {
            m_document.ShowLine(path, line, [this](int chosen) {
                goToLine(*Text1, {chosen, 1});
                Text1->setFocus();
            });
        });
        connect(&panel, &OutputPanel::shownChanged, this, [this] { placePanes(true); });
    });
    connect(mnConf, &QAction::triggered, this, [this] { showConfiguration(); });
    connect(mnLineEnds, &QAction::triggered, this, [this] { m_document.ConvertLineEnds(); });
    connect(mnEncoding, &QAction::triggered, this, [this] { m_document.ConvertEncoding(); });
    const auto captionForm = [this] {
        mnLineEnds->setText(m_document.lineEndsCaption());
        mnEncoding->setText(m_document.encodingCaption());
    };
    // Called once by hand, since formChanged tells only of later changes.
    captionForm();
    connect(&m_document.current(), &Document::formChanged, this, captionForm);
    connect(mnAbout, &QAction::triggered, this, [this] { showAbout(); });
    connect(Text1, &EditorPane::fileDropped, this,
            [this](const QString &path) { m_document.OpenPath(path, DocumentCommands::SaveQuestion::Ask); });
    // findBar() is called inside the lambda, so the bar is made at the first use. Called while
    // connecting, it would be made at every start.
    connect(mnFind, &QAction::triggered, this, [this] { findBar()->openFind(); });
    connect(mnReplace, &QAction::triggered, this, [this] { findBar()->openReplace(); });
    connect(mnFindNext, &QAction::triggered, this, [this] { findBar()->findNext(); });
    connect(mnFindPrevious, &QAction::triggered, this, [this] { findBar()->findPrevious(); });
    connect(mnGoToLine, &QAction::triggered, this, [this] { goToLineBar()->openBar(); });
    connect(m_progressRow, &ProgressRow::heightChanged, this, [this] { placeWidgets(); });
    // The keeper hears of a save first and of its end last, so the progress row's own start and
    // end fall within the keeper's.
    m_document.setSaveProgress({[this](const QString &name) {
                                    m_keeper->saveStarted();
                                    m_progressRow->saveStarted(name);
                                },
                                [this](int percent) { m_progressRow->saveProgress(percent); },
                                [this] {
                                    m_progressRow->saveEnded();
                                    m_keeper->saveEnded();
                                }});
    m_document.current().setNote([this](const QString &note) { m_progressRow->showNote(note); });
    connect(&m_document.current(), &Document::pathChanged, this, &frmMain::showCaption);
    connect(Text1, &EditorPane::backgroundLoadStarted, this,
            [this] { m_progressRow->follow(Text1->backgroundLoad(), Text1->loadName()); });
}

void frmMain::keepRecoveryCopies()
{
    // While a document loads the pane does not hold its whole text, so the keeper gets nullopt.
    // That differs from an empty array, which is the text of an empty document.
    m_keeper = std::make_unique<RecoveryKeeper>(m_seams.recoveryFolder, [this]() -> std::optional<QByteArray> {
        if (m_document.current().isLoading())
            return std::nullopt;
        return Text1->bytes();
    }, [this] { Text1->reportPendingEdits(); });
    m_recovery = std::make_unique<RecoveryCommands>(*m_keeper, m_document, m_seams.boxes, *m_recoveryBar, this);
    connect(Text1, &EditorPane::textEdited, m_keeper.get(), &RecoveryKeeper::edited);
    // Runs when the commands report a reset. An emptied or untitled document is not entered in the
    // recent files, but the keeper is told of every reset; only Saved counts as AsSaved, the
    // others as AsRead.
    m_document.setOnDocumentReset([this](DocumentCommands::Reset how) {
        const Document &document = m_document.current();
        if (how != DocumentCommands::Reset::Emptied && !document.isUntitled())
            m_recent->used(document.path()); // opened, dropped, given at the start or saved
        // SCI_GETLENGTH, not QsciScintilla's int length(): past 2 GB that went negative, and a
        // 2.2 GB script was copied whole for its fingerprint instead of kept as a journal.
        const auto length = static_cast<qint64>(Text1->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        m_keeper->documentReset({document.filePath(), document.encoding(), document.lineEnd(), length},
                                how == DocumentCommands::Reset::Saved ? RecoveryKeeper::OnDisk::AsSaved
                                                                      : RecoveryKeeper::OnDisk::AsRead);
    });
    connect(m_recoveryBar, &RecoveryBar::heightChanged, this, [this] { placeWidgets(); });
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

// Ends without going through Exit or Close of the document. The keeper must be told first, because
// the receiver of exitRequested may end the program.
void frmMain::endFromOutside()
{
    m_keeper->endingFromOutside();
    emit exitRequested();
}

// Ignoring the event keeps the window open when the document's Close gives false.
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
    placeWidgets();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only on the area's resize and passes the event on, so the area still handles it itself.
    if (watched == m_paneArea && event->type() == QEvent::Resize)
        placeWidgets();
    return QMainWindow::eventFilter(watched, event);
}

// ActivationChange comes both when the window gains and when it loses activation; isActiveWindow
// picks the gain. An event may arrive before the constructor has made m_diskFollow, hence the null
// test.
void frmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Back from another program, which may have changed the file: watches can miss that (a
    // network folder, a watch limit reached).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_diskFollow)
        m_diskFollow->check();
}

// A panel that was never made counts as hidden. Focus moves only when the panel was toggled, so
// that a mere new layout does not take it from another widget.
void frmMain::placePanes(bool panelToggled)
{
    placeWidgets();
    const OutputPanel *output = m_output.made();
    if ((!output || output->isHidden()) && panelToggled)
        Text1->setFocus(); // the panel was hidden: back to the text
}

void frmMain::showCaption(const QString &path, CaptionForm form)
{
    // Qt reads "[*]" in a title as the modified mark; doubled, it stands for itself.
    QString title = captionText(form, path);
    // A file named a[*].pl becomes a[*][*].pl here and shows as a[*].pl. The replacement goes on
    // after the text it has put in, so nothing is doubled twice.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(title);
}

// Without a file among the arguments the document stays as it is.
void frmMain::openFromCommandLine(const QStringList &arguments)
{
    const QString file = CommandLine::parse(arguments).file;
    if (!file.isEmpty())
        m_document.OpenGiven(file);
}

// The steps share one try: a Failure in any of them skips the rest and is reported. If
// LoadSettings throws, for example, the file dialog's folder is not set. setInitDir comes after
// LoadSettings so that it gets the CgiBinDir left by the settings. The recovery offer stands
// outside the try and is made even after such a failure.
void frmMain::Load()
{
    try {
        m_state.UntitledName = kUntitledName;
        m_document.Start();
        m_settings.LoadSettings(m_state);
        CDLG.setInitDir(m_state.CgiBinDir);
    } catch (const Failure &failure) {
        ReportFailure(m_seams.boxes, failure.description());
    }
    m_recovery->offer();
}
