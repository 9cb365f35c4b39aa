#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

// "AutoDIAL": the scheduler's settings.
class TabAutoDial : public QWidget {
    Q_OBJECT
public:
    explicit TabAutoDial(QWidget *parent = nullptr);

    QComboBox *ComboUseAutoDial;
    QComboBox *ComboConType;
    QComboBox *ComboTime;
    QComboBox *ComboDialup;
    QPushButton *ButtonNewDialup;
    QPushButton *ButtonSaveAutoDial;
    std::array<QCheckBox *, 8> CheckTime{};
    std::array<QLineEdit *, 8> MaskTime{};
    QLabel *LabelConType;
    QLabel *LabelTime;
    QLabel *LabelDialup;
};

} // namespace zorvik
