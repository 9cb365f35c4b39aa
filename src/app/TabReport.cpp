#include "app/TabReport.h"

#include "app/Widgets.h"
#include "core/Station.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zorvik {

namespace {

// Callsigns are typed in upper case and have at most six characters.
QLineEdit *CallsignField(QWidget *parent, const char *name)
{
    auto *edit = Make<QLineEdit>(parent, name);
    edit->setMaxLength(6);
    edit->setFixedWidth(70);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(cursor);
        }
    });
    return edit;
}

} // namespace

TabReport::TabReport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabReport"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(5);

    EditSname = Make<QLineEdit>(this, "EditSname");
    SetHint(EditSname, tr("Example: 'Velko'"));
    EditSCall = CallsignField(this, "EditSCall");
    SetHint(EditSCall, tr("Example: 'ZX1ABC'"));
    EditSBBS = CallsignField(this, "EditSBBS");
    SetHint(EditSBBS, tr("Example: 'ZX3ABC'"));

    CheckListBox1 = Make<QListWidget>(this, "CheckListBox1");
    CheckListBox1->setAccessibleName(tr("Report options"));
    const QStringList captions = {tr("Send Sysop copy of SESSION.LOG"),
                                  tr("Send Sysop copy of incoming email")};
    for (int i = 0; i < ReportOptionCount; ++i) {
        auto *item = new QListWidgetItem(i < captions.size() ? captions.at(i) : QString(), CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    ButtonSaveReport = Make<QPushButton>(this, "ButtonSaveReport", tr("SAVE"));

    grid->addWidget(LabelFor(this, tr("Sysop 1st name:"), EditSname), 0, 0);
    grid->addWidget(EditSname, 0, 1);
    grid->addWidget(LabelFor(this, tr("Sysop Call:"), EditSCall), 1, 0);
    grid->addWidget(EditSCall, 1, 1, Qt::AlignLeft);
    grid->addWidget(LabelFor(this, tr("BBS Call:"), EditSBBS), 2, 0);
    grid->addWidget(EditSBBS, 2, 1, Qt::AlignLeft);
    grid->addWidget(CheckListBox1, 0, 2, 4, 1);
    grid->addWidget(ButtonSaveReport, 3, 0, 1, 2, Qt::AlignLeft | Qt::AlignBottom);
    grid->setColumnStretch(2, 1);
}

} // namespace zorvik
