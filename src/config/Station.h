#pragma once

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/StationCore.h"

namespace zorvik {

// All state of one running station: the core part, and the settings of each
// settings file in the struct its reader and writer fill. main() creates one;
// every test builds a fresh one.
class Station : public StationCore,
                public MainSettings,
                public ExportSettings,
                public ImportSettings,
                public ReportSettings,
                public ExtraSettings,
                public AutoDialSettings {
public:
    using StationCore::StationCore;
};

} // namespace zorvik
