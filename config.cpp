// The settings file: the record's defaults and ranges, the reader (strict
// JSON, forgiving of letter case in keys, duplicates, unknown members and
// bytes that are not UTF-8), the writer of the file's text and of the same
// record as a JSON value for the page, and the load and save around the
// platform's file steps. The members are listed once, in the table below,
// and the reader and both writers work from it.
#include "config.h"

#include <filesystem>
#include <span>
#include <vector>

#include "platform/files.h"
#include "text/json_reader.h"
#include "text/json_writer.h"
#include "text/utf8.h"
#include "text/utf8_path.h"

using nlohmann::json;

namespace {

constexpr int64_t defaultDuration = 25;
constexpr int64_t minDuration = 1;
constexpr int64_t maxDuration = 180;

constexpr ::Rhythm defaultRhythm{
    .BreakAfterFocus = false, .ShortBreakMinutes = 5, .LongBreakMinutes = 15, .LongBreakEvery = 4};
constexpr int64_t maxBreakMinutes = 60;
constexpr int64_t maxLongBreakEvery = 12;
// One-minute blocks back to back fill a day with 1440.
constexpr int64_t maxFocusCount = 1440;

// A settings file is some 300 bytes, a long theme text a few thousand. A
// mebibyte is far above anything the program needs, and keeps a huge or
// sparse file at the path from holding up the window or the memory. The
// writer keeps to the same bound, so that it never writes what the reader
// then refuses.
constexpr uint64_t maxSettingsBytes = uint64_t{1} << 20;

// ---- The members ----------------------------------------------------------

enum class Field {
    DurationMinutes,
    AlwaysOnTop,
    Reminders,
    Theme,
    StreamInPowerSaver,
    Rhythm,
    Today,
    Window,
    Sound,
    WindowFlash,
    Notification,
    AutoLoop,
    BreakAfterFocus,
    ShortBreakMinutes,
    LongBreakMinutes,
    LongBreakEvery,
    Date,
    FocusCount,
    X,
    Y,
};

// The file's objects: the record itself and the four it holds.
enum class Group { Config, Reminders, Rhythm, Today, Window };

enum class Kind { Flag, Whole, Text, Object };

struct Member {
    std::string_view key;
    Field field;
    Kind kind;
    Group opens = Group::Config;  // for an object: the group of its members
};

// Each group's members in the order the file holds them.
constexpr Member configMembers[] = {
    {"durationMinutes", Field::DurationMinutes, Kind::Whole},
    {"alwaysOnTop", Field::AlwaysOnTop, Kind::Flag},
    {"reminders", Field::Reminders, Kind::Object, Group::Reminders},
    {"theme", Field::Theme, Kind::Text},
    {"streamInPowerSaver", Field::StreamInPowerSaver, Kind::Flag},
    // Readers that predate these two members skip them whole.
    {"rhythm", Field::Rhythm, Kind::Object, Group::Rhythm},
    {"today", Field::Today, Kind::Object, Group::Today},
    // Written only while a position is held; null clears it.
    {"window", Field::Window, Kind::Object, Group::Window},
};
constexpr Member reminderMembers[] = {
    {"sound", Field::Sound, Kind::Flag},
    {"windowFlash", Field::WindowFlash, Kind::Flag},
    {"notification", Field::Notification, Kind::Flag},
    {"autoLoop", Field::AutoLoop, Kind::Flag},
};
constexpr Member rhythmMembers[] = {
    {"breakAfterFocus", Field::BreakAfterFocus, Kind::Flag},
    {"shortBreakMinutes", Field::ShortBreakMinutes, Kind::Whole},
    {"longBreakMinutes", Field::LongBreakMinutes, Kind::Whole},
    {"longBreakEvery", Field::LongBreakEvery, Kind::Whole},
};
constexpr Member todayMembers[] = {
    {"date", Field::Date, Kind::Text},
    {"focusCount", Field::FocusCount, Kind::Whole},
};
constexpr Member windowMembers[] = {
    {"x", Field::X, Kind::Whole},
    {"y", Field::Y, Kind::Whole},
};

std::span<const Member> membersOf(Group group) {
    switch (group) {
        case Group::Config: return configMembers;
        case Group::Reminders: return reminderMembers;
        case Group::Rhythm: return rhythmMembers;
        case Group::Today: return todayMembers;
        case Group::Window: return windowMembers;
    }
    return {};
}

// Where a member's value lives, in a record being read into (Config) or
// written out (const Config) alike; null for a member of another kind. The
// position's members need the position held.
template <class C>
auto flagAt(C& cfg, Field f) -> decltype(&cfg.AlwaysOnTop) {
    switch (f) {
        case Field::AlwaysOnTop: return &cfg.AlwaysOnTop;
        case Field::StreamInPowerSaver: return &cfg.StreamInPowerSaver;
        case Field::Sound: return &cfg.Reminders.Sound;
        case Field::WindowFlash: return &cfg.Reminders.WindowFlash;
        case Field::Notification: return &cfg.Reminders.Notification;
        case Field::AutoLoop: return &cfg.Reminders.AutoLoop;
        case Field::BreakAfterFocus: return &cfg.Rhythm.BreakAfterFocus;
        default: return nullptr;
    }
}

template <class C>
auto wholeAt(C& cfg, Field f) -> decltype(&cfg.DurationMinutes) {
    switch (f) {
        case Field::DurationMinutes: return &cfg.DurationMinutes;
        case Field::ShortBreakMinutes: return &cfg.Rhythm.ShortBreakMinutes;
        case Field::LongBreakMinutes: return &cfg.Rhythm.LongBreakMinutes;
        case Field::LongBreakEvery: return &cfg.Rhythm.LongBreakEvery;
        case Field::FocusCount: return &cfg.Today.FocusCount;
        case Field::X: return &cfg.Window->X;
        case Field::Y: return &cfg.Window->Y;
        default: return nullptr;
    }
}

template <class C>
auto textAt(C& cfg, Field f) -> decltype(&cfg.Theme) {
    switch (f) {
        case Field::Theme: return &cfg.Theme;
        case Field::Date: return &cfg.Today.Date;
        default: return nullptr;
    }
}

// Whether the writers write the member: all but a position not held.
bool present(const Config& cfg, const Member& m) { return m.field != Field::Window || cfg.Window.has_value(); }

// ---- Reading --------------------------------------------------------------

// The member a key names: its exact spelling first, then any spelling equal
// to it under simple case folding.
const Member* memberFor(Group group, std::string_view key) {
    const auto members = membersOf(group);
    for (const Member& m : members)
        if (m.key == key) return &m;
    for (const Member& m : members)
        if (equalFoldAscii(key, m.key)) return &m;
    return nullptr;
}

// Applies one JSON text onto a Config, event by event. Members of unknown
// keys are skipped whole, whatever they hold.
class ConfigReader {
public:
    ConfigReader(std::string_view text, Config& cfg) : reader_(text), cfg_(cfg) {}

    std::optional<std::string> run() {
        JsonReader::Event e = reader_.next();
        if (e == JsonReader::Event::Null) return expectEnd();
        if (e == JsonReader::Event::Error) return reader_.text();
        if (e != JsonReader::Event::ObjectStart)
            return "the settings must be a JSON object or null, got " + describeJsonEvent(e);
        groups_.push_back(Group::Config);
        while (!groups_.empty()) {
            e = reader_.next();
            if (e == JsonReader::Event::ObjectEnd) {
                groups_.pop_back();
                continue;
            }
            if (e != JsonReader::Event::Key) return reader_.text();  // the reader's own error
            pending_ = memberFor(groups_.back(), reader_.text());
            e = reader_.next();
            if (e == JsonReader::Event::Error) return reader_.text();
            if (!pending_) {
                if (!reader_.skipValue(e)) return reader_.text();
                continue;
            }
            if (auto err = apply(e)) return err;
        }
        return expectEnd();
    }

private:
    std::optional<std::string> expectEnd() {
        if (reader_.next() != JsonReader::Event::End) return reader_.text();
        return std::nullopt;
    }

    std::optional<std::string> apply(JsonReader::Event e) {
        using E = JsonReader::Event;
        const Field f = pending_->field;
        switch (e) {
            case E::Null:
                if (f == Field::Window) cfg_.Window.reset();
                return std::nullopt;
            case E::True:
            case E::False:
                if (bool* target = flagAt(cfg_, f)) {
                    *target = e == E::True;
                    return std::nullopt;
                }
                return typeError(describeJsonEvent(e));
            case E::Number:
                if (int64_t* target = wholeAt(cfg_, f)) {
                    const auto v = wholeNumber(reader_.text());
                    if (!v) return wholeNumberError();
                    *target = *v;
                    return std::nullopt;
                }
                return typeError("a number");
            case E::String:
                if (std::string* target = textAt(cfg_, f)) {
                    *target = reader_.text();
                    return std::nullopt;
                }
                return typeError("a string");
            case E::ObjectStart:
                if (pending_->kind == Kind::Object) {
                    if (f == Field::Window && !cfg_.Window) cfg_.Window = WindowPos{};
                    groups_.push_back(pending_->opens);
                    return std::nullopt;
                }
                return typeError("an object");
            default: return typeError(describeJsonEvent(e));
        }
    }

    // A number for a whole-number member that is not whole or does not fit.
    std::string wholeNumberError() const {
        const std::string& text = reader_.text();
        const bool written = text.find_first_of(".eE") == std::string::npos;
        return memberName() + " takes a whole number without fraction or exponent within the signed " +
               "64-bit range, got " + (written ? "a number outside the signed 64-bit range" : "the number " + text);
    }

    // The pending member as error texts name it: "\"reminders.sound\"".
    std::string memberName() const {
        std::string name = "\"";
        if (const Group group = groups_.back(); group != Group::Config)
            for (const Member& m : configMembers)
                if (m.kind == Kind::Object && m.opens == group) name += std::string(m.key) + ".";
        name += pending_->key;
        return name + "\"";
    }

    std::string typeError(std::string_view got) const {
        std::string_view wants;
        switch (pending_->kind) {
            case Kind::Flag: wants = "true or false"; break;
            case Kind::Whole: wants = "a whole number"; break;
            case Kind::Text: wants = "a string"; break;
            case Kind::Object: wants = "an object or null"; break;
        }
        return memberName() + " takes " + std::string(wants) + ", got " + std::string(got);
    }

    JsonReader reader_;
    Config& cfg_;
    std::vector<Group> groups_;
    const Member* pending_ = nullptr;
};

// ---- Writing --------------------------------------------------------------

// The group's members as the file holds them: two spaces further in than
// the braces, one member a line, no comma after the last.
void writeGroup(std::string& out, const Config& cfg, Group group, const std::string& indent) {
    out += "{\n";
    bool first = true;
    for (const Member& m : membersOf(group)) {
        if (!present(cfg, m)) continue;
        if (!first) out += ",\n";
        first = false;
        out += indent + "  \"" + std::string(m.key) + "\": ";
        switch (m.kind) {
            case Kind::Flag: out += *flagAt(cfg, m.field) ? "true" : "false"; break;
            case Kind::Whole: out += std::to_string(*wholeAt(cfg, m.field)); break;
            case Kind::Text: appendJsonString(out, *textAt(cfg, m.field)); break;
            case Kind::Object: writeGroup(out, cfg, m.opens, indent + "  "); break;
        }
    }
    out += "\n" + indent + "}";
}

json groupValue(const Config& cfg, Group group) {
    json value = json::object();
    for (const Member& m : membersOf(group)) {
        if (!present(cfg, m)) continue;
        json& member = value[std::string(m.key)];
        switch (m.kind) {
            case Kind::Flag: member = *flagAt(cfg, m.field); break;
            case Kind::Whole: member = *wholeAt(cfg, m.field); break;
            case Kind::Text: member = replaceInvalidUtf8(*textAt(cfg, m.field)); break;
            case Kind::Object: member = groupValue(cfg, m.opens); break;
        }
    }
    return value;
}

// Why text, as it would be written, cannot be stored, or none.
std::optional<std::string> checkStorable(const std::string& text) {
    // Escaping can make a theme text six times longer than it was read.
    if (text.size() > maxSettingsBytes)
        return "the settings cannot be stored: their text would take " + std::to_string(text.size()) +
               " bytes, and a settings file holds at most " + std::to_string(maxSettingsBytes);
    if (const ConfigRead back = readConfigText(text); back.state != ConfigFileState::Accepted)
        return "the settings cannot be stored: their text would not be read back (" + back.why + ")";
    return std::nullopt;
}

}  // namespace

int64_t durationOrDefault(int64_t minutes) {
    return minutes < minDuration || minutes > maxDuration ? defaultDuration : minutes;
}

void rhythmAndCountOrDefaults(Config& cfg) {
    const auto within = [](int64_t v, int64_t lo, int64_t hi, int64_t fallback) {
        return v < lo || v > hi ? fallback : v;
    };
    ::Rhythm& r = cfg.Rhythm;
    r.ShortBreakMinutes = within(r.ShortBreakMinutes, 1, maxBreakMinutes, defaultRhythm.ShortBreakMinutes);
    r.LongBreakMinutes = within(r.LongBreakMinutes, 1, maxBreakMinutes, defaultRhythm.LongBreakMinutes);
    r.LongBreakEvery = within(r.LongBreakEvery, 1, maxLongBreakEvery, defaultRhythm.LongBreakEvery);
    cfg.Today.FocusCount = within(cfg.Today.FocusCount, 0, maxFocusCount, 0);
}

Config DefaultConfig() {
    Config cfg;
    cfg.DurationMinutes = defaultDuration;
    cfg.AlwaysOnTop = true;
    cfg.Reminders = {.Sound = true, .WindowFlash = true, .Notification = true, .AutoLoop = false};
    cfg.Theme = "violet-night";
    cfg.Rhythm = defaultRhythm;
    return cfg;
}

std::optional<std::string> decodeConfigText(std::string_view text, Config& cfg) {
    // The settings file never carries a byte-order mark, so a file that does
    // was not written by us whole.
    if (text.starts_with("\xEF\xBB\xBF")) return "the settings text begins with a byte-order mark";
    // One damaged byte must not cost the user every other setting, so bytes
    // that are not UTF-8 are read as U+FFFD rather than rejected.
    const std::string clean = replaceInvalidUtf8(text);
    return ConfigReader(clean, cfg).run();
}

ConfigRead readConfigText(std::string_view text) {
    Config cfg = DefaultConfig();
    if (auto err = decodeConfigText(text, cfg)) return {DefaultConfig(), ConfigFileState::Rejected, std::move(*err)};
    cfg.DurationMinutes = durationOrDefault(cfg.DurationMinutes);
    rhythmAndCountOrDefaults(cfg);
    return {std::move(cfg), ConfigFileState::Accepted, {}};
}

ConfigRead readConfigFile(const std::string& path) {
    const FileRead read = readWholeFile(path, maxSettingsBytes);
    switch (read.outcome) {
        case ReadOutcome::Missing: return {DefaultConfig(), ConfigFileState::Missing, {}};
        case ReadOutcome::Failed: return {DefaultConfig(), ConfigFileState::Unreadable, read.error};
        case ReadOutcome::TooLarge:
            return {DefaultConfig(), ConfigFileState::Rejected,
                    "larger than " + std::to_string(maxSettingsBytes) + " bytes"};
        case ReadOutcome::Read: break;
    }
    return readConfigText(read.text);
}

std::string encodeConfigText(const Config& cfg) {
    std::string out;
    writeGroup(out, cfg, Group::Config, "");
    return out;
}

json encodeConfig(const Config& cfg) { return groupValue(cfg, Group::Config); }

std::optional<std::string> storableError(const Config& cfg) { return checkStorable(encodeConfigText(cfg)); }

SavedConfig saveConfigFile(const std::string& path, const Config& cfg) {
    const std::string text = encodeConfigText(cfg);
    if (auto err = checkStorable(text)) return {err, {}, {}};
    if (auto err = makeDirs(utf8FromPath(pathFromUtf8(path).parent_path()))) return {err, {}, {}};
    ReplaceRules rules;
    rules.keepSuffix = rejectedSuffix;
    rules.maxBytes = maxSettingsBytes;
    rules.rejects = [](std::string_view old) -> std::optional<std::string> {
        ConfigRead read = readConfigText(old);
        if (read.state == ConfigFileState::Accepted) return std::nullopt;
        return std::move(read.why);
    };
    Replaced done = replaceFileThroughTmp(path, text, rules);
    return {std::move(done.error), std::move(done.keptAs), std::move(done.keptWhy)};
}

std::optional<std::string> SaveConfig(const std::string& path, const Config& cfg) {
    return saveConfigFile(path, cfg).error;
}
