#pragma once

#include <QWidget>

class QPushButton;
class QTableWidget;

namespace zorvik {

// "EXPORT": the export table and the group files.
class TabExport : public QWidget {
    Q_OBJECT
public:
    explicit TabExport(QWidget *parent = nullptr);

    QTableWidget *ExportGrid;
    QPushButton *ButtonSave2;
    QPushButton *ButtonDeleteConfig;
    QPushButton *ButtonGAdd;
    QPushButton *ButtonGEdit;
    QPushButton *ButtonGDelete;
};

} // namespace zorvik
