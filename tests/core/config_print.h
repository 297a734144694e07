#pragma once
// Failure messages show a settings record in its written form.
#include <ostream>

#include "config.h"

inline void PrintTo(const Config& cfg, std::ostream* os) { *os << "\n" << encodeConfigText(cfg); }
