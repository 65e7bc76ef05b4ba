// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishTargetDialog.h"

#include "core/FileDialogBackend.h"
#include "widgets/FixedDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The object name gives each field a stable handle for lookups such as findChild, independent of
// its caption; QLatin1String takes the bytes as Latin-1, so names should stay plain ASCII.
QLineEdit *field(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QRadioButton *choice(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Two choices that exclude each other (and not the dialog's other choices), `first` or not.
void pair(QWidget *parent, QRadioButton *first, QRadioButton *second, bool firstChosen)
{
    // Qt treats sibling radio buttons as one exclusive set, and all six buttons are still children
    // of the dialog when pair() runs. Without a group per pair, checking m_toLf would uncheck
    // m_byKey. The group belongs to `parent` and is deleted with it.
    auto *group = new QButtonGroup(parent);
    group->addButton(first);
    group->addButton(second);
    (firstChosen ? first : second)->setChecked(true);
}

} // namespace

// Fields not set here keep the defaults of PublishTarget; only the key file and the login kind
// depend on this machine.
PublishTarget PublishTargetDialog::proposal()
{
    PublishTarget target;
    // The order is the preference, and the first file that exists wins: with id_ecdsa and id_rsa
    // both present, id_ecdsa is proposed. Only existence is tested, so a key that cannot be read
    // is proposed as well.
    for (const char *name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const QString key = QDir::home().filePath(QStringLiteral(".ssh/") + QLatin1String(name));
        if (QFileInfo::exists(key)) {
            target.keyFile = QDir::toNativeSeparators(key);
            break;
        }
    }
    // With no key found the proposal falls back to the password, so a dialog filled from it opens
    // with that choice checked.
    target.password = target.keyFile.isEmpty();
    return target;
}

// Fills every widget from `target`, lays them out, and connects the signals last, so filling them
// does not trigger the handlers. `files` is kept as a reference and must outlive the dialog,
// because the browse button uses it on each click.
PublishTargetDialog::PublishTargetDialog(const PublishTarget &target, const QString &localFolder,
                                         FileDialogBackend &files, QWidget *parent)
    : QDialog(parent, kFixedDialogFrame),
      m_files(files),
      m_host(field(this, "host", target.host)),
      m_port(new QSpinBox(this)),
      m_user(field(this, "user", target.user)),
      m_folder(field(this, "remoteFolder", target.remoteFolder)),
      m_byKey(choice(this, "byKey", QStringLiteral("Ключ:"))),
      m_keyFile(field(this, "keyFile", target.keyFile)),
      m_byPassword(choice(this, "byPassword", QStringLiteral("Пароль (спрашивается при публикации, не сохраняется)"))),
      m_toLf(choice(this, "toLf", QStringLiteral("концы строк LF"))),
      m_asIs(choice(this, "asIs", QStringLiteral("как в файле"))),
      m_executable(new QCheckBox(QStringLiteral("права 755"), this)),
      m_publicAddress(field(this, "publicAddress", target.publicAddress)),
      m_errorLog(field(this, "errorLog", target.errorLog)),
      m_requestAfterPublish(new QCheckBox(QStringLiteral("После публикации запросить страницу (скрипт ещё раз "
                                                         "выполнится на сервере)"),
                                          this)),
      m_asServer(choice(this, "asServer", QStringLiteral("от пользователя веб-сервера"))),
      m_asOwner(choice(this, "asOwner", QStringLiteral("от владельца скрипта (suEXEC)"))),
      m_idleSeconds(new QSpinBox(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("PublishTargetDialog"));
    setWindowTitle(QStringLiteral("Публикация"));
    m_port->setObjectName(QStringLiteral("port"));
    // The range goes before the value: a spin box clamps to its current range, which starts as 0
    // to 99, so port 2222 set first would end up as 99. A stored port of 0 shows as 1.
    m_port->setRange(1, 65535);
    m_port->setValue(target.port);
    m_executable->setObjectName(QStringLiteral("executable"));
    m_executable->setChecked(target.executable);
    m_folder->setPlaceholderText(QStringLiteral("/var/www/cgi-bin"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    m_publicAddress->setPlaceholderText(QStringLiteral("https://example.org/cgi-bin/"));
    m_errorLog->setPlaceholderText(QStringLiteral("пусто: ~/logs/error.log, ~/logs/error_log, ~/log/error.log"));
    m_requestAfterPublish->setObjectName(QStringLiteral("requestAfterPublish"));
    m_requestAfterPublish->setChecked(target.requestAfterPublish);
    m_idleSeconds->setObjectName(QStringLiteral("idleSeconds"));
    // One second to one day (86400 s). As with the port, the range has to be set first, or a limit
    // of 300 would be cut to 99.
    m_idleSeconds->setRange(1, 24 * 60 * 60);
    m_idleSeconds->setSuffix(QStringLiteral(" с"));
    m_idleSeconds->setValue(target.idleSeconds);

    // The third flag picks the first button, so it is negated here: password == false checks
    // m_byKey.
    pair(this, m_byKey, m_byPassword, !target.password);
    pair(this, m_toLf, m_asIs, target.toLf);
    // Any kind other than OwnUser checks m_asOwner; target() makes the reverse mapping, and the
    // two must change together.
    pair(this, m_asServer, m_asOwner, target.serverKind == ServerKind::OwnUser);
    auto *browse = new QPushButton(QStringLiteral("…"), this);
    browse->setObjectName(QStringLiteral("browseKey"));
    // Has no parent until loginLayout takes it over; at that point its widgets move from the
    // dialog to loginBox.
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(m_byKey);
    keyRow->addWidget(m_keyFile, 1);
    keyRow->addWidget(browse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Сервер:"), m_host);
    form->addRow(QStringLiteral("Порт:"), m_port);
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    form->addRow(QStringLiteral("Папка на сервере:"), m_folder);

#ifdef Q_OS_WIN
    // libssh 0.10 reaches no agent on Windows (neither Pageant nor OpenSSH's).
    auto *loginBox = new QGroupBox(QStringLiteral("Вход"), this);
#else
    auto *loginBox = new QGroupBox(QStringLiteral("Вход (сначала ключи агента SSH)"), this);
#endif
    auto *loginLayout = new QVBoxLayout(loginBox);
    loginLayout->addLayout(keyRow);
    loginLayout->addWidget(m_byPassword);

    auto *formBox = new QGroupBox(QStringLiteral("При публикации"), this);
    auto *formLayout = new QVBoxLayout(formBox);
    auto *lineEnds = new QHBoxLayout;
    lineEnds->addWidget(m_toLf);
    lineEnds->addWidget(m_asIs);
    lineEnds->addStretch();
    formLayout->addLayout(lineEnds);
    formLayout->addWidget(m_executable);

    // After the login's fields, so that the keys that reach those stay as they were.
    auto *webBox = new QGroupBox(QStringLiteral("Сервер в сети"), this);
    auto *webForm = new QFormLayout(webBox);
    webForm->addRow(QStringLiteral("Адрес папки:"), m_publicAddress);
    webForm->addRow(QStringLiteral("Журнал ошибок:"), m_errorLog);
    webForm->addRow(m_requestAfterPublish);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(m_asServer);
    kinds->addWidget(m_asOwner);
    kinds->addStretch();
    webForm->addRow(QStringLiteral("Скрипты запускаются:"), kinds);
    webForm->addRow(QStringLiteral("Предел простоя:"), m_idleSeconds);

    auto *layout = new QVBoxLayout(this);
    // The local folder is only shown here; target() does not return it.
    layout->addWidget(new QLabel(QStringLiteral("Скрипты из %1 публикуются сюда:").arg(QDir::toNativeSeparators(localFolder)), this));
    layout->addLayout(form);
    layout->addWidget(loginBox);
    layout->addWidget(formBox);
    layout->addWidget(webBox);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A cancelled file choice comes back empty and leaves both the path and the login choice as
    // they were. The key button has to be checked explicitly, since setText() emits textChanged
    // but not textEdited, and the handler for typing below would not run.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = m_files.chooseFileToOpen(QDir::home().filePath(QStringLiteral(".ssh")));
        if (!chosen.isEmpty()) {
            m_keyFile->setText(QDir::toNativeSeparators(chosen));
            m_byKey->setChecked(true);
        }
    });
    // textEdited fires for the user's edits only, so typing a path selects the key login while
    // filling the field from code does not.
    connect(m_keyFile, &QLineEdit::textEdited, this, [this] { m_byKey->setChecked(true); });
    // These are the text fields that can affect OK. A field that starts to count in updateOk() has
    // to be added here too, or the button goes stale while the user types.
    for (QLineEdit *edit : {m_host, m_user, m_folder, m_keyFile, m_publicAddress})
        connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    // toggled fires when the button is checked and when it is unchecked, so one button of the
    // exclusive pair covers both directions.
    connect(m_byKey, &QRadioButton::toggled, this, [this] { updateOk(); });
    // The fields were filled before the connections existed, so the button's first state has to be
    // worked out here.
    updateOk();
}

// Reads the widgets as they stand, so it serves both the caller after OK and updateOk() in the
// middle of an edit.
PublishTarget PublishTargetDialog::target() const
{
    PublishTarget target;
    target.host = m_host->text().trimmed();
    target.port = m_port->value();
    target.user = m_user->text().trimmed();
    target.remoteFolder = m_folder->text().trimmed();
    // With the password chosen the path is left out of the result, though it stays visible in the
    // field and returns if the user switches back.
    target.keyFile = m_byKey->isChecked() ? m_keyFile->text().trimmed() : QString();
    target.password = m_byPassword->isChecked();
    target.toLf = m_toLf->isChecked();
    target.executable = m_executable->isChecked();
    target.publicAddress = m_publicAddress->text().trimmed();
    target.errorLog = m_errorLog->text().trimmed();
    target.requestAfterPublish = m_requestAfterPublish->isChecked();
    target.serverKind = m_asOwner->isChecked() ? ServerKind::ScriptOwner : ServerKind::OwnUser;
    target.idleSeconds = m_idleSeconds->value();
    return target;
}

// Judges the result of target() rather than the raw widgets, so the button follows the same
// trimmed values the caller will receive: a host made of spaces counts as empty.
void PublishTargetDialog::updateOk()
{
    // A key choice with no file is the agent's keys alone.
    const PublishTarget shown = target();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(shown.isComplete() &&
                                                        PublishTarget::isPublicAddress(shown.publicAddress));
}
