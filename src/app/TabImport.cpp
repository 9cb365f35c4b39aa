/*
 * Builds the page that sets which mail is fetched, by which protocol and from which folder, and
 * what is done with it. showTab() reads the settings again and adjusts what is visible,
 * showSettings() fills the fields, and Button2Click() collects them into one ImportSettings and
 * saves it. The action and protocol lists decide which other fields appear, through
 * showDirectory() and showFolders(). Hidden fields keep their text and are saved all the same.
 */
#include "app/TabImport.h"

#include "app/Widgets.h"
#include "config/ImportChoice.h"
#include "config/ImportSettings.h"
#include "config/Station.h"

#include <QCoreApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

TabImport::TabImport(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabIMPORT"));
    // The notice sits below the grid: a wrapping label spanning grid columns
    // is not given the height of its lines.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(8, 10, 8, 8);
    page->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    page->addLayout(grid);

    ComboDownload =
        MakeChoiceList(this, "ComboDownload", tr("- Select email to download from POP-server -"),
                       {tr("Don't download any mail from POP server"), tr("Download ALL mail from POP-server"),
                        tr("Download ONLY ZORVIK email from POP server")});
    SetHint(ComboDownload, tr("Select download method"));
    ComboDO = MakeChoiceList(this, "ComboDO", tr("- What to DO with downloaded email -"),
                             {tr("Move ZIP-files to Directory"), tr("UNZIP ZIP-files and move to directory"),
                              tr("UNZIP-files -> Create MAIL.IN -> Put in MAIL.IN-DIR")});
    SetHint(ComboDO, tr("Select action"));
    MaskEdit1 = Make<QLineEdit>(this, "MaskEdit1");
    SetHint(MaskEdit1, tr("Directory used in 'Action'"));
    ForceUpperCase(MaskEdit1);
    Label24 = LabelFor(this, tr("Directory:"), MaskEdit1);
    Label24->setObjectName(QStringLiteral("Label24"));
    ComboProtocol =
        MakeChoiceList(this, "ComboProtocol", tr("- Receive by -"),
                       {tr("POP3 (the POP server of the settings)"), tr("IMAP (the same server, port 143 or 993)")});
    SetHint(ComboProtocol, tr("Protocol used to fetch the mail"));
    EditFolder = Make<QLineEdit>(this, "EditFolder");
    EditFolder->setPlaceholderText(QStringLiteral("INBOX"));
    SetHint(EditFolder, tr("IMAP folder to fetch (empty: INBOX)"));
    LabelFolder = LabelFor(this, tr("Folder:"), EditFolder);
    EditKeepFolder = Make<QLineEdit>(this, "EditKeepFolder");
    SetHint(EditKeepFolder, tr("IMAP folder that keeps a copy of what was taken (empty: remove it)"));
    LabelKeepFolder = LabelFor(this, tr("Copy to:"), EditKeepFolder);
    CheckPush = Make<QCheckBox>(this, "CheckPush", tr("Send and &receive as traffic appears"));
    Button2 = Make<QPushButton>(this, "Button2", tr("&SAVE"));
    LabelNotChosen = Make<QLabel>(this, "LabelNotChosen");
    LabelNotChosen->setWordWrap(true);
    LabelNotChosen->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5a4100; border: 1px solid "
                                                 "#d9a400; padding: 3px; }"));
    LabelNotChosen->hide();

    grid->addWidget(LabelFor(this, tr("Download:"), ComboDownload), 0, 0);
    grid->addWidget(ComboDownload, 0, 1, 1, 2);
    grid->addWidget(LabelFor(this, tr("Action:"), ComboDO), 1, 0);
    grid->addWidget(ComboDO, 1, 1, 1, 2);
    grid->addWidget(Label24, 2, 0);
    grid->addWidget(MaskEdit1, 2, 1, 1, 2);
    grid->addWidget(LabelFor(this, tr("Protocol:"), ComboProtocol), 3, 0);
    grid->addWidget(ComboProtocol, 3, 1, 1, 2);
    grid->addWidget(LabelFolder, 4, 0);
    grid->addWidget(EditFolder, 4, 1, 1, 2);
    grid->addWidget(LabelKeepFolder, 5, 0);
    grid->addWidget(EditKeepFolder, 5, 1, 1, 2);
    grid->addWidget(CheckPush, 6, 1, 1, 2);
    grid->addWidget(Button2, 7, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    page->addWidget(LabelNotChosen);
    page->addStretch(1);

    (void)guard; // SAVE is wired by the window, which confirms it
    // Only a choice by the user counts as a change, not one made by reading the file.
    connect(ComboDO, &QComboBox::activated, this, [this] { ComboDOChange(); });
    // activated stays silent when code changes the selection, so showTab() and showSettings() have
    // to call showFolders() themselves.
    connect(ComboProtocol, &QComboBox::activated, this, [this] { ComboProtocolChange(); });
    showFolders(false);
}

void TabImport::showFolders(bool visible)
{
    // The casts give the list a single element type, which labels and line edits would not have by
    // themselves. Each label is hidden with its field, so none is left standing alone.
    for (QWidget *widget : {static_cast<QWidget *>(LabelFolder), static_cast<QWidget *>(EditFolder),
                            static_cast<QWidget *>(LabelKeepFolder), static_cast<QWidget *>(EditKeepFolder)})
        widget->setVisible(visible);
}

void TabImport::offerPush()
{
    const bool dialUp = !PushPossible(station_);
    CheckPush->setEnabled(!dialUp);
    // Disabling a check box does not remove its tick, so that is done as well. If push becomes
    // possible later, the box is enabled again but stays unticked until showSettings() or the user
    // ticks it.
    if (dialUp)
        CheckPush->setChecked(false);
    SetHint(CheckPush, dialUp ? tr("Not on a dial-up link: nothing can be kept open between sessions")
                              : tr("Keeps one IMAP connection and a watch on the export directory open, so traffic "
                                   "moves within seconds instead of at the next session"));
}

void TabImport::ComboProtocolChange()
{
    showFolders(Chosen<MailProtocol>(ComboProtocol) == MailProtocol::Imap);
}

void TabImport::showDirectory(bool visible)
{
    Label24->setVisible(visible);
    MaskEdit1->setVisible(visible);
}

void TabImport::showNotChosen()
{
    // The text is worked out from the station, not from the fields, so this has to run after a
    // read or a save. An empty text hides the notice.
    const QString text = ImportNotChosen(station_);
    LabelNotChosen->setText(text);
    LabelNotChosen->setAccessibleName(text);
    LabelNotChosen->setVisible(!text.isEmpty());
}

void TabImport::showTab()
{
    ReadImportSettings(station_, station_);
    showNotChosen();
    // This goes by the order of the enum, as does the test against MailIn in ComboDOChange(). A
    // new action must be placed with both comparisons in mind, or the two will disagree about
    // showing the directory.
    if (station_.ImportAction > ImportActionChoice::Unzip) {
        showDirectory(false);
    } else {
        showDirectory(true);
        MaskEdit1->setText(station_.ImportDir);
    }
    showFolders(station_.ImportProtocol == MailProtocol::Imap);
    offerPush();
}

void TabImport::showSettings()
{
    SetChosen(ComboDownload, station_.DownloadMode);
    SetChosen(ComboDO, station_.ImportAction);
    MaskEdit1->setText(station_.ImportDir);
    SetChosen(ComboProtocol, station_.ImportProtocol);
    EditFolder->setText(station_.ImportFolder);
    EditKeepFolder->setText(station_.ImportKeepFolder);
    CheckPush->setChecked(station_.PushOn);
    showFolders(station_.ImportProtocol == MailProtocol::Imap);
    // Must follow setChecked() above. On a dial-up station a stored PushOn of true is ticked there
    // and cleared here; in the reverse order the tick would remain in a disabled box.
    offerPush();
}

void TabImport::Button2Click()
{
    ImportSettings settings;
    settings.DownloadMode = Chosen<DownloadChoice>(ComboDownload);
    settings.ImportAction = Chosen<ImportActionChoice>(ComboDO);
    settings.ImportDir = MaskEdit1->text();
    // Any value other than Imap is stored as Pop3, so a save settles on one of the two.
    settings.ImportProtocol =
        Chosen<MailProtocol>(ComboProtocol) == MailProtocol::Imap ? MailProtocol::Imap : MailProtocol::Pop3;
    // Outer spaces are dropped: " INBOX " is saved as "INBOX", and spaces alone as an empty name,
    // which the hints give a meaning of its own for each of the two folders.
    settings.ImportFolder = EditFolder->text().trimmed();
    settings.ImportKeepFolder = EditKeepFolder->text().trimmed();
    // The link is asked about again at save time, as the station may have changed since
    // offerPush() last ran. On dial-up this stores false whatever the box shows.
    settings.PushOn = CheckPush->isChecked() && PushPossible(station_);
    SaveImportSettings(station_, station_, settings);
    showNotChosen();
}

void TabImport::ComboDOChange()
{
    showDirectory(Chosen<ImportActionChoice>(ComboDO) < ImportActionChoice::MailIn);
    // Lets the page be redrawn before the handler returns. Other waiting events run here as well,
    // so the visibility is settled first.
    QCoreApplication::processEvents();
}

void TabImport::shown()
{
    showTab();
}

bool TabImport::save()
{
    // Choices left open do not stop a save; the notice below the grid tells of them, so save() has
    // no refusal to report.
    Button2Click();
    return true;
}

void TabImport::discard()
{
    // Takes the station back to what is on disk. The widgets are left to settingsRead().
    ReadImportSettings(station_, station_);
}

void TabImport::settingsRead()
{
    showSettings();
}

} // namespace zorvik
