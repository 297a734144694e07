#include "shell/system_state.h"

namespace shell {

std::vector<std::string> SystemState::setHidden(HiddenCause cause, bool on) {
    const bool before = hidden();
    const auto bit = static_cast<unsigned>(cause);
    hiddenCauses_ = on ? hiddenCauses_ | bit : hiddenCauses_ & ~bit;
    if (hidden() == before) return {};
    return {hidden() ? kSessionHiddenEvent : kSessionVisibleEvent};
}

std::vector<std::string> SystemState::setPowerSaver(bool on) {
    if (on == powerSaver_) return {};
    powerSaver_ = on;
    return {on ? kPowerSaverOnEvent : kPowerSaverOffEvent};
}

std::vector<std::string> SystemState::current() const {
    std::vector<std::string> out;
    if (hidden()) out.emplace_back(kSessionHiddenEvent);
    if (powerSaver_) out.emplace_back(kPowerSaverOnEvent);
    return out;
}

}  // namespace shell
