#pragma once
// The two records that the process tests write from different processes.
// They differ in every member and in length, so any mix of the two texts is
// neither of them.
#include "config.h"

inline Config stressRecord(char which) {
    Config cfg = DefaultConfig();
    if (which == 'a') {
        cfg.DurationMinutes = 11;
        cfg.Theme = std::string(3000, 'a');
        cfg.Window = WindowPos{101, 202};
    } else {
        cfg.DurationMinutes = 170;
        cfg.AlwaysOnTop = false;
        cfg.Reminders = {false, false, false, true};
        cfg.Theme = std::string(1, 'b');  // not a literal: GCC 12 warns falsely (-Wrestrict) on that
    }
    return cfg;
}
