/*
 * Builds the page for the station's backup days, multipart size, message limit and free-space
 * reserve, and runs configuration backup, restore, the connect log and the tray option from its
 * buttons. Values go from the station into the fields in showSettings() and back through
 * Button7Click(), so an edit stays in the widgets until a save. The folder choice and the opening
 * of the log go through replaceable functions, which the constructor fills with defaults.
 */
#include "app/TabExtra.h"

#include "app/UpDown.h"
#include "app/Widgets.h"
#include "app/Commands.h"
#include "config/ConfigBackup.h"
#include "config/ExtraSettings.h"
#include "config/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

namespace zorvik {

TabExtra::TabExtra(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabExtra"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);

    UpDown1 = Make<UpDown>(this, "UpDown1");
    UpDown1->setRange(0, BackupDaysMax);
    StaticText1 = Make<QLabel>(this, "StaticText1", QStringLiteral("0"));
    StaticText1->setFrameShape(QFrame::StyledPanel);
    StaticText1->setMinimumWidth(24);
    StaticText1->setAlignment(Qt::AlignCenter);
    UpDown1->setAccessibleName(tr("Number of days to backup"));
    auto *daysLabel = LabelFor(this, tr("Number of days to backup (backup-DIR):"), UpDown1);

    SpinEdit1 = Make<QSpinBox>(this, "SpinEdit1");
    // The range must come before the value: a new QSpinBox allows 0 to 99, and setValue() cuts a
    // larger number to the range in force. The two megabyte boxes below keep the same order.
    SpinEdit1->setRange(MultipartSizeMin, MultipartSizeMax);
    SpinEdit1->setValue(MultipartSizeDefault);
    SpinEdit1->setFixedWidth(60);
    Label44 = Make<QLabel>(this, "Label44", ZipSizeEstimate(MultipartSizeDefault));
    Button7 = Make<QPushButton>(this, "Button7", tr("&Save"));

    grid->addWidget(daysLabel, 0, 0, 1, 2);
    auto *days = new QHBoxLayout;
    days->setSpacing(2);
    days->addWidget(StaticText1);
    days->addWidget(UpDown1);
    days->addStretch(1);
    grid->addLayout(days, 0, 2, 1, 2);
    grid->addWidget(LabelFor(this, tr("MultiPart Size:"), SpinEdit1), 1, 0);
    auto *size = new QHBoxLayout;
    size->setSpacing(4);
    size->addWidget(SpinEdit1);
    size->addWidget(new QLabel(tr("KB"), this));
    size->addSpacing(8);
    size->addWidget(new QLabel(tr("ZIP-file Size about:"), this));
    size->addWidget(Label44);
    size->addStretch(1);
    grid->addLayout(size, 1, 1, 1, 3);

    SpinMaxMessage = Make<QSpinBox>(this, "SpinMaxMessage");
    SpinMaxMessage->setRange(0, MaxMessageMBMax);
    SpinMaxMessage->setValue(MaxMessageMBDefault);
    SpinMaxMessage->setSuffix(tr(" MB"));
    // QSpinBox shows this text in place of the number at its minimum, so 0 reads "none" and not "0
    // MB".
    SpinMaxMessage->setSpecialValueText(tr("none"));
    SetHint(SpinMaxMessage, tr("A larger mail is not fetched: its header is held and it stays on the server"));
    SpinReserve = Make<QSpinBox>(this, "SpinReserve");
    SpinReserve->setRange(0, MaxMessageMBMax);
    // Half as much again as the default message limit. Multiplying first matters in whole numbers:
    // 5 * 3 / 2 gives 7, while 3 / 2 taken first would be 1 and leave 5.
    SpinReserve->setValue(MaxMessageMBDefault * 3 / 2);
    SpinReserve->setSuffix(tr(" MB"));
    SpinReserve->setSpecialValueText(tr("none"));
    SetHint(SpinReserve, tr("Space a session leaves free on the station's and the BBS's disks"));
    auto *maximum = new QHBoxLayout;
    maximum->setSpacing(4);
    maximum->addWidget(LabelFor(this, tr("Maximum message size:"), SpinMaxMessage));
    maximum->addWidget(SpinMaxMessage);
    maximum->addStretch(1);
    grid->addLayout(maximum, 2, 0, 1, 4);
    auto *reserve = new QHBoxLayout;
    reserve->setSpacing(4);
    reserve->addWidget(LabelFor(this, tr("Free-space reserve:"), SpinReserve));
    reserve->addWidget(SpinReserve);
    reserve->addStretch(1);
    reserve->addWidget(Button7);
    grid->addLayout(reserve, 3, 0, 1, 4);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 4, 0, 1, 4);

    ButtonBackup = Make<QPushButton>(this, "ButtonBackup", tr("Bac&kup Config"));
    SetHint(ButtonBackup, tr("Backup configuration"));
    ButtonRestore = Make<QPushButton>(this, "ButtonRestore", tr("Restore Con&fig"));
    SetHint(ButtonRestore, tr("Restore Configuration"));
    Button8 = Make<QPushButton>(this, "Button8", tr("&Connect LOG"));
    SetHint(Button8, tr("Shows connection LOG"));
    ButtonTray = Make<QPushButton>(this, "ButtonTray", WithMnemonic(QString::fromLatin1(NormalCaption)));
    SetHint(ButtonTray, tr("Run Zorvik as Tray Icon on startup."));
    grid->addWidget(ButtonBackup, 5, 0);
    grid->addWidget(ButtonRestore, 5, 1);
    grid->addWidget(Button8, 5, 3, Qt::AlignRight);
    grid->addWidget(ButtonTray, 6, 0, 1, 4);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(7, 1);

    connect(UpDown1, &UpDown::clicked, this, [this] { UpDown1Click(); });
    // valueChanged also fires when code sets a different value, so showSettings() refreshes the
    // ZIP estimate through this connection. The default was set before it existed, which is why
    // Label44 got its first text directly.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
    OnClick(ButtonBackup, guard, [this] { ButtonBackupClick(); });
    OnClick(ButtonRestore, guard, [this] { ButtonRestoreClick(); });
    OnClick(ButtonTray, guard, [this] { ButtonTrayClick(); });
    OnClick(Button8, guard, [this] { Button8Click(); });

    openLog = [this](const QString &name) { OpenStationFile(station_, name); };
    chooseBackupFolder = [this](bool forRestore) {
        return QFileDialog::getExistingDirectory(this,
                                                 forRestore ? tr("Folder holding the configuration backup")
                                                            : tr("Folder for the configuration backup"),
                                                 QDir::homePath());
    };
}

void TabExtra::ButtonBackupClick()
{
    const QString folder = chooseBackupFolder(false);
    if (!folder.isEmpty())
        BackupConfiguration(station_, folder);
}

void TabExtra::ButtonRestoreClick()
{
    const QString folder = chooseBackupFolder(true);
    if (folder.isEmpty())
        return;
    RestoreConfiguration(station_, folder);
    // Called after the restore, so that whoever reads the files again finds the restored ones. It
    // has no default, hence the test: calling an empty std::function throws.
    if (restored)
        restored();
}

void TabExtra::ButtonTrayClick()
{
    ButtonTray->setText(WithMnemonic(ToggleTrayFlag(station_)));
}

void TabExtra::showTrayFlag(bool startInTray)
{
    ButtonTray->setText(WithMnemonic(QString::fromLatin1(startInTray ? TrayCaption : NormalCaption)));
}

void TabExtra::Button8Click()
{
    openLog(QStringLiteral("connect.log"));
}

// The day count comes from the station but the estimate from the spin box, so an unsaved multipart
// size still has its matching estimate when the tab is shown again.
void TabExtra::showTab()
{
    StaticText1->setText(QString::number(station_.BackupDays));
    Label44->setText(ZipSizeEstimate(SpinEdit1->value()));
}

// setValue() holds each number to its box's range: a stored limit above the maximum appears as the
// maximum, and a negative one as 0, "none". A later save writes what the boxes hold.
void TabExtra::showSettings()
{
    SpinEdit1->setValue(station_.MultipartSizeKB);
    SpinMaxMessage->setValue(station_.MaxMessageMB);
    SpinReserve->setValue(station_.reserveMB());
    UpDown1->setPosition(station_.BackupDays);
    StaticText1->setText(QString::number(station_.BackupDays));
}

void TabExtra::UpDown1Click()
{
    StaticText1->setText(QString::number(UpDown1->position()));
    // Lets the new number be painted at once. Other waiting events run here too, possibly another
    // click, so the label must be set before this call.
    QCoreApplication::processEvents();
}

void TabExtra::SpinEdit1Change()
{
    Label44->setText(ZipSizeEstimate(SpinEdit1->value()));
}

void TabExtra::Button7Click()
{
    // Days first, then the size in KB, then the limit and the reserve in MB. The spin boxes all
    // return int, so the compiler would not notice two of them swapped.
    SaveExtraSettings(station_, UpDown1->position(), SpinEdit1->value(), SpinMaxMessage->value(), SpinReserve->value());
}

void TabExtra::shown()
{
    showTab();
}

bool TabExtra::save()
{
    Button7Click();
    return true;
}

void TabExtra::discard()
{
    // Only the station's values are read again here; the fields follow when settingsRead() runs
    // showSettings().
    ReadExtraSettings(station_, station_);
}

void TabExtra::settingsRead()
{
    showSettings();
}

} // namespace zorvik
