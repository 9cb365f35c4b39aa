/*
 * Edits the member list of one group file in a dialog. The list widget is the working copy: it is
 * filled from the file at construction, changed by adding and removing, and written back only by a
 * save that passes its checks. Refusals appear in a label inside the dialog, which stays open so
 * the entry can be corrected. Cancel leaves the file as it was.
 */
#include "app/GroupEditor.h"

#include "app/Widgets.h"
#include "core/FileUtils.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik {

GroupEditor::GroupEditor(const QString &path, QWidget *parent) : QDialog(parent), path_(path)
{
    setObjectName(QStringLiteral("GroupEditor"));
    setWindowTitle(tr("Group %1").arg(QFileInfo(path).completeBaseName()));
    auto *layout = new QVBoxLayout(this);
    List = Make<QListWidget>(this, "GroupList");
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(LabelFor(this, tr("&Members of %1:").arg(QFileInfo(path).fileName()), List));
    List->setAccessibleName(tr("Members"));
    layout->addWidget(List, 1);

    auto *row = new QHBoxLayout;
    Address = Make<QLineEdit>(this, "GroupAddress");
    Address->setPlaceholderText(tr("sysop@example.org"));
    Address->setAccessibleName(tr("Address to add"));
    ButtonAdd = Make<QPushButton>(this, "ButtonGroupAdd", tr("&Add"));
    ButtonRemove = Make<QPushButton>(this, "ButtonGroupRemove", tr("&Remove"));
    row->addWidget(Address, 1);
    row->addWidget(ButtonAdd);
    row->addWidget(ButtonRemove);
    layout->addLayout(row);

    Problem = Make<QLabel>(this, "GroupProblem");
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("color: #a00000;"));
    Problem->hide();
    layout->addWidget(Problem);

    auto *buttons = new QHBoxLayout;
    ButtonSave = Make<QPushButton>(this, "ButtonGroupSave", tr("&Save"));
    ButtonCancel = Make<QPushButton>(this, "ButtonGroupCancel", tr("Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    // An unreadable or missing file simply starts an empty list. Blank lines are skipped, but the
    // other lines are taken without an address check; save() makes up for that.
    if (FileReadable(path))
        for (const QString &line : ReadTextLines(path))
            if (!TrimTrailing(line).isEmpty())
                List->addItem(TrimTrailing(line));

    // Enter in the field adds the address rather than closing the dialog.
    ButtonAdd->setAutoDefault(false);
    ButtonSave->setAutoDefault(false);
    connect(Address, &QLineEdit::returnPressed, this, [this] { addTyped(); });
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { addTyped(); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { removeChosen(); });
    // The dialog closes only after a successful save; otherwise it stays open with the problem
    // shown.
    connect(ButtonSave, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 300);
    Address->setFocus(Qt::OtherFocusReason);
}

QStringList GroupEditor::addresses() const
{
    QStringList result;
    for (int i = 0; i < List->count(); ++i)
        result.append(List->item(i)->text());
    return result;
}

// Checks the shape only and returns the text to show, or an empty one when the address will do.
// Surrounding blanks are ignored, so callers that store the address must trim it themselves.
QString GroupEditor::addressProblem(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return tr("Type an e-mail address first.");
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // An index of -1 means no @ and 0 means nothing before it, so both are refused. In "sysop@"
    // the index 5 equals size 6 - 1, so nothing follows the @ and it is refused too.
    if (at <= 0 || at == text.size() - 1 || text.contains(QLatin1Char(' ')))
        return tr("\"%1\" is not an e-mail address: write it as name@example.org.").arg(text);
    return {};
}

// An empty text hides the label, which is how the other methods clear an old message after a
// success.
void GroupEditor::say(const QString &problem)
{
    Problem->setText(problem);
    Problem->setVisible(!problem.isEmpty());
    Problem->setAccessibleName(problem);
}

// Returns true only when the address went into the list. On a refusal the typed text stays in the
// field, which also makes a following save() fail until it is corrected or cleared.
bool GroupEditor::addTyped()
{
    const QString text = Address->text().trimmed();
    if (const QString problem = addressProblem(text); !problem.isEmpty()) {
        say(problem);
        Address->setFocus();
        return false;
    }
    if (addresses().contains(text, Qt::CaseInsensitive)) {
        say(tr("%1 is in the group already.").arg(text));
        return false;
    }
    List->addItem(text);
    Address->clear();
    say({});
    return true;
}

void GroupEditor::removeChosen()
{
    const QList<QListWidgetItem *> chosen = List->selectedItems();
    // Deleting an item also takes it out of the list widget. The loop runs over a separate list of
    // pointers, so the shrinking widget does not disturb it.
    for (QListWidgetItem *item : chosen)
        delete item;
    say({});
}

// The order matters: a pending address is added first, so a group whose only member is still in
// the field is not taken for empty. All checks come before the write, so a refused save leaves the
// file untouched.
bool GroupEditor::save()
{
    // An address typed but not yet added counts.
    if (!Address->text().trimmed().isEmpty() && !addTyped())
        return false;
    const QStringList members = addresses();
    if (members.isEmpty()) {
        say(tr("A group needs at least one address: a session refuses an empty group."));
        return false;
    }
    // Members read from the file never went through addTyped(), so each is checked here. The first
    // bad one stops the save and is named in the message, so it can be removed.
    for (const QString &member : members)
        if (const QString problem = addressProblem(member); !problem.isEmpty()) {
            say(problem);
            return false;
        }
    WriteTextLines(path_, members);
    say({});
    return true;
}

} // namespace zorvik
