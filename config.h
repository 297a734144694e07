#pragma once
// The settings record, its defaults, and the settings file: where it lives is
// decided in app (defaultConfigPath); how it is read and written is here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct WindowPos {
    int64_t X = 0;
    int64_t Y = 0;

    friend bool operator==(const WindowPos&, const WindowPos&) = default;
};

struct Reminders {
    bool Sound = false;
    bool WindowFlash = false;
    bool Notification = false;
    bool AutoLoop = false;

    friend bool operator==(const Reminders&, const Reminders&) = default;
};

// The focus-and-break rhythm: whether a break follows each focus block, the
// two break lengths in minutes, and which focus blocks earn the long one.
struct Rhythm {
    bool BreakAfterFocus = false;
    int64_t ShortBreakMinutes = 0;
    int64_t LongBreakMinutes = 0;
    int64_t LongBreakEvery = 0;

    friend bool operator==(const Rhythm&, const Rhythm&) = default;
};

// How many focus blocks reached zero on the local date Date ("YYYY-MM-DD",
// written by the page; empty when none has yet).
struct FocusToday {
    std::string Date;
    int64_t FocusCount = 0;

    friend bool operator==(const FocusToday&, const FocusToday&) = default;
};

// A value-initialised Config is the empty record (0, false, empty text, no
// position); DefaultConfig gives the defaults.
struct Config {
    int64_t DurationMinutes = 0;
    bool AlwaysOnTop = false;
    // Qualified because the member hides the type's name inside Config.
    ::Reminders Reminders;
    std::string Theme;
    // Keep the grains falling while the system's power saver is on; false
    // follows the system (the stream then stands still). The page alone
    // acts on it; no control sets it, only the file.
    bool StreamInPowerSaver = false;
    ::Rhythm Rhythm;
    FocusToday Today;
    std::optional<WindowPos> Window;

    friend bool operator==(const Config&, const Config&) = default;
};

Config DefaultConfig();

// What a read of the settings file found, beside the record it gives.
enum class ConfigFileState {
    Missing,     // no file: the defaults, and nothing to lose by saving
    Accepted,    // the record is the file's
    Rejected,    // the file was read but not taken (malformed, too large)
    Unreadable,  // something is there that could not be read
};

struct ConfigRead {
    Config cfg;
    ConfigFileState state = ConfigFileState::Missing;
    std::string why;  // for Rejected and Unreadable
};

// The record the settings file at path gives, and what the read found.
// Never fails and never writes: a file that is missing, unreadable or
// malformed gives the defaults, and the state says why, for the caller that
// must not overwrite a file it could not take.
ConfigRead readConfigFile(const std::string& path);

// The reader's whole rule for a file's text: the defaults overlaid with the
// text and brought into range (Accepted), or the defaults and why the text
// was not taken (Rejected).
ConfigRead readConfigText(std::string_view text);

// The suffix of the copy kept of a rejected settings file.
inline constexpr std::string_view rejectedSuffix = ".rejected";

// Replaces the file at path whole, or leaves it as it was. Gives the error's
// text, or none. A record whose text the reader would refuse is not written.
std::optional<std::string> SaveConfig(const std::string& path, const Config& cfg);

// How a save went, with what it kept aside: a file at the path that the
// reader does not take, or a link the save does not follow, is kept under
// the suffix below before it is replaced.
struct SavedConfig {
    std::optional<std::string> error;
    std::string keptAs;  // empty when nothing was kept
    std::string keptWhy;
};
SavedConfig saveConfigFile(const std::string& path, const Config& cfg);

// Why cfg cannot be written as a file the reader takes (a theme whose escaped
// text passes the size limit), or none.
std::optional<std::string> storableError(const Config& cfg);

// The written form of cfg, byte for byte as the file holds it.
std::string encodeConfigText(const Config& cfg);

// cfg as a JSON value with the file's keys; "window" only when a position is
// held.
nlohmann::json encodeConfig(const Config& cfg);

// Applies a settings text onto cfg by the reader's rules. On an error cfg may
// be partly changed; callers that must not keep a partial result decode onto
// a copy.
std::optional<std::string> decodeConfigText(std::string_view text, Config& cfg);

// A duration outside 1 to 180 minutes becomes the default, 25.
int64_t durationOrDefault(int64_t minutes);

// The rhythm's numbers outside their ranges become their defaults, a count
// outside 0 to 1440 becomes 0; the rest of the record stays. The reader does
// this after reading, the bound save with what the page sends.
void rhythmAndCountOrDefaults(Config& cfg);
