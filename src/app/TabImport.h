#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

// "IMPORT": which mail is fetched and what is done with the attachments.
class TabImport : public QWidget {
    Q_OBJECT
public:
    explicit TabImport(QWidget *parent = nullptr);

    QComboBox *ComboDownload;
    QComboBox *ComboDO;
    QLabel *Label24;
    QLineEdit *MaskEdit1;
    QPushButton *Button2;
};

} // namespace zorvik
