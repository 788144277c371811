// Collects the alerts a dialog asks for, for the dialog tests.
#pragma once

#include <utility>
#include <vector>

#include "imaging/dialog_models.h"

namespace orv::imaging::test {

struct RecordingAlerts : DialogAlerts {
    void RangeAlert(int lo, int hi) override { ranges.emplace_back(lo, hi); }
    void Alert(int id) override { alerts.push_back(id); }
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> alerts;
};

}  // namespace orv::imaging::test
