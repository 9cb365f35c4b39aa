#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zorvik {

class Station;
class TimeField;
struct AutoDialVisibility;

// "AutoDIAL": the scheduler's settings.
class TabAutoDial : public Tab {
    Q_OBJECT
public:
    TabAutoDial(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;
    void settingsRead() override;
    // Runs before the tab is shown (the window lists the dial-up entries).
    std::function<void()> beforeShown;

    // Entering the tab: the slot times of the scheduler into the time fields.
    void showTab();
    // After reading autodial.cfg: the three choices and the check boxes.
    void showSettings();
    void ComboUseAutoDialChange();
    void ComboConTypeChange();
    void ComboTimeChange();
    void ButtonSaveAutoDialClick();
    // The dial-up entries to choose from.
    void setDialUpEntries(const QStringList &entries, int selected);

    QComboBox *ComboUseAutoDial;
    QComboBox *ComboConType;
    QComboBox *ComboTime;
    QComboBox *ComboDialup;
    QPushButton *ButtonNewDialup;
    QPushButton *ButtonSaveAutoDial;
    std::array<QCheckBox *, 8> CheckTime{};
    std::array<TimeField *, 8> MaskTime{};
    QLabel *LabelConType;
    QLabel *LabelTime;
    QLabel *LabelDialup;

private:
    void choicesChanged();
    void show(const AutoDialVisibility &visible);

    Station &station_;
};

} // namespace zorvik
