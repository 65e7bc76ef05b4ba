// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/AppState.h"
#include "core/Caption.h"
#include "core/FileDialog.h"
#include "document/DocumentCommands.h"
#include "preview/PreviewCommand.h"
#include "publish/PublishCommand.h"
#include "run/RunCommand.h"
#include "settings/SettingsFile.h"
#include "widgets/OnDemand.h"

#include <QMainWindow>
#include <memory>

class DiskChangeBar;
class DiskFollow;
class EditorPane;
class FileDialogBackend;
class FindBar;
class GoToLineBar;
class ProgressRow;
class MessageBoxes;
class OutputPanel;
class ServerCheckCommand;
class SyntaxCheck;
class ProcessStarter;
class QAction;
class Registry;
class QMenu;
class RecentMenu;
class RecoveryBar;
class RecoveryCommands;
class RecoveryKeeper;

// What the main window reaches outside itself through: the message boxes, the file dialogs,
// process starting, the registry and the folder of the settings file. Tests put their own in.
struct frmMainSeams
{
    MessageBoxes &boxes;
    FileDialogBackend &fileDialogs;
    ProcessStarter &processes;
    Registry &registry;
    QString settingsFolder;
    // Where copies of the unsaved text go; empty: none are kept.
    QString recoveryFolder = QString();
};

// The program's one main window: the editor pane filling the area under the menu bar, the
// menu through which every command is reached, and the document's path in its caption, which
// follows the document.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit frmMain(const frmMainSeams &seams, QWidget *parent = nullptr);
    ~frmMain() override;

    // Start-up: the untitled document, its caption, the settings and the dialogs' folder.
    // A failure is reported and the window opens all the same.
    void Load();

    // The program's settings and untitled name, as they stand.
    const AppState &state() const { return m_state; }
    DocumentCommands &document() { return m_document; }
    OutputPanel &outputPanel() { return m_output.get(); } // made when first asked for
    PreviewCommand &preview() { return m_preview; }
    SyntaxCheck &syntaxCheck() { return *m_check; }
    ServerCheckCommand &serverCheck() { return *m_serverCheck; }
    PublishCommand &publish() { return *m_publish; }

    // After start-up: the file that the program's command line names, if any, opened as Open
    // opens a file, without asking about the empty document.
    void openFromCommandLine(const QStringList &arguments);

    // The form's parts, for tests: the pane, the file dialog, and a menu command by its name.
    EditorPane *pane() const { return Text1; }
    const FileDialog &fileDialog() const { return CDLG; }
    QAction *command(const char *name) const;

    // Made when first asked for.
    FindBar *findBar();
    GoToLineBar *goToLineBar();
    ProgressRow *progressRow() const { return m_progressRow; }
    RecoveryBar *recoveryBar() const { return m_recoveryBar; }
    DiskChangeBar *diskChangeBar() const { return m_diskBar; }
    DiskFollow &diskFollow() { return *m_diskFollow; }
    RecoveryKeeper &recoveryKeeper() { return *m_keeper; }
    // Ended from outside (SIGTERM: a logout, a shutdown): no question is asked, the unsaved
    // text is kept as a live copy for the next start, and the program ends as Exit ends it.
    void endFromOutside();
    RecoveryCommands &recovery() { return *m_recovery; }
    // The scripts last opened or saved, at the end of the File menu.
    RecentMenu &recentFiles() { return *m_recent; }

signals:
    // Exit was chosen and agreed to: the program ends at once, with no further question.
    void exitRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The area under the menu bar, the window's central widget: the pane, the output panel and
    // the bars under them are its children, placed by hand, so the window's own layout never
    // lays the pane over them.
    QWidget *m_paneArea;
    EditorPane *Text1;
    FileDialog CDLG;

    QMenu *mnFile;
    QAction *mnOpen;
    QAction *mnSave;
    QAction *mnSaveAs;
    QAction *mnNew;
    QAction *mnExit;
    QMenu *mnExec;
    QAction *mnRun;
    QAction *mnPreview;
    QAction *mnCheck;
    QAction *mnServerCheck;
    QAction *mnPublish;
    QAction *mnPublishTarget;
    QMenu *mnOptions;
    QAction *mnConf;
    QAction *mnLineEnds;
    QAction *mnEncoding;
    QAction *mnAbout;
    QMenu *mnSearch;
    QAction *mnFind;
    QAction *mnReplace;
    QAction *mnFindNext;
    QAction *mnFindPrevious;
    QAction *mnGoToLine;

    void createMenus();
    void connectCommands();
    void showConfiguration();
    void showAbout();
    void createSearchMenu();
    void addBottomPanel(QWidget *panel);
    // `panel`, made by `make` and given its place under the pane the first time.
    template <typename Panel, typename Make> Panel *madeOnce(Panel *&panel, int slot, const Make &make);
    // Places the pane, the output panel when it is shown, and the bars under them.
    void placeWidgets();
    // The same after the output panel was shown or hidden: a hide gives the text the keyboard
    // back.
    void placePanes(bool panelToggled);
    void keepRecoveryCopies();
    void showCaption(const QString &path, CaptionForm form);
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &key);

    frmMainSeams m_seams;
    AppState m_state;
    SettingsFile m_settings;
    DocumentCommands m_document;
    RunCommand m_run;
    FindBar *m_findBar;
    GoToLineBar *m_goToLineBar;
    // Panels under the pane, top to bottom; hidden ones take no room, ones not made yet none.
    QList<QWidget *> m_bottomPanels;
    static constexpr int kFindBarSlot = 0;
    static constexpr int kGoToLineSlot = 1;
    // Made when a command first has something to show in it.
    OnDemand<OutputPanel> m_output;
    PreviewCommand m_preview;
    std::unique_ptr<SyntaxCheck> m_check;
    std::unique_ptr<ServerCheckCommand> m_serverCheck;
    ProgressRow *m_progressRow;
    RecoveryBar *m_recoveryBar;
    DiskChangeBar *m_diskBar;
    // After the pane and the document commands, so that it is gone while they are whole.
    std::unique_ptr<RecoveryKeeper> m_keeper;
    std::unique_ptr<RecoveryCommands> m_recovery;
    std::unique_ptr<DiskFollow> m_diskFollow;
    std::unique_ptr<PublishCommand> m_publish;
    RecentMenu *m_recent = nullptr; // the File menu's
};
