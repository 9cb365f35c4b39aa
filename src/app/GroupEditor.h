#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorvik {

// The addresses of one group file (NAME.grp, one address a line): add,
// remove, save. Save refuses a text that is no address and an empty group,
// which the session would refuse too.
class GroupEditor : public QDialog {
    Q_OBJECT
public:
    // path: the group file; it need not exist yet.
    explicit GroupEditor(const QString &path, QWidget *parent = nullptr);

    QStringList addresses() const;
    // Adds what the address field holds; false (and says why) when it is no address.
    bool addTyped();
    void removeChosen();
    // Writes the file; false (and says why) when the group cannot be used.
    bool save();

    // Why an address cannot be a group member, or an empty text when it can.
    static QString addressProblem(const QString &address);

    QListWidget *List;
    QLineEdit *Address;
    QPushButton *ButtonAdd;
    QPushButton *ButtonRemove;
    QPushButton *ButtonSave;
    QPushButton *ButtonCancel;
    QLabel *Problem;

private:
    void say(const QString &problem);

    QString path_;
};

} // namespace zorvik
