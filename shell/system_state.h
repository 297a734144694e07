#pragma once
// What the system says about the session and its power, as the page hears
// it. A locked session, a screen saver that has taken the screen or a
// display switched off all mean that nobody sees the window: the page is
// told it is hidden and draws nothing. Power saver asks for less work. The
// page hears each as an event with no data, and takes a page that has heard
// nothing as visible at normal power; so a fresh document is told only what
// differs from that (current()).
//
// Used on the window's main thread only.
#include <string>
#include <vector>

namespace shell {

inline constexpr const char* kSessionHiddenEvent = "session-hidden";
inline constexpr const char* kSessionVisibleEvent = "session-visible";
inline constexpr const char* kPowerSaverOnEvent = "power-saver-on";
inline constexpr const char* kPowerSaverOffEvent = "power-saver-off";

// Each reason the window may be out of sight, kept apart: one going away
// (the screen saver ends) does not show a window another still hides (the
// session is still locked).
enum class HiddenCause : unsigned {
    SessionLocked = 1u << 0,
    ScreenSaver = 1u << 1,
    DisplayOff = 1u << 2,
};

class SystemState {
public:
    // Each gives the event the page is to hear now, or none when what the
    // page sees did not change.
    std::vector<std::string> setHidden(HiddenCause cause, bool on);
    std::vector<std::string> setPowerSaver(bool on);
    // What a document that has heard nothing yet needs to be told.
    std::vector<std::string> current() const;

    bool hidden() const { return hiddenCauses_ != 0; }
    bool powerSaver() const { return powerSaver_; }

private:
    unsigned hiddenCauses_ = 0;
    bool powerSaver_ = false;
};

}  // namespace shell
