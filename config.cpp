#include "config.h"

#include <filesystem>
#include <limits>
#include <vector>

#include "platform/files.h"
#include "text/json_reader.h"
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

// ---- UTF-8 ---------------------------------------------------------------

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// Decodes the code point at s[i] of text already known to be UTF-8 and moves
// i past it.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Simple case folding restricted to what matching an ASCII key needs: two code
// points are equal under simple folding exactly when their folds are, and the
// only code points outside ASCII whose simple fold is an ASCII letter are the
// long s (U+017F, folds to s) and the Kelvin sign (U+212A, folds to k).
char32_t foldForAsciiKey(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') return cp + (U'a' - U'A');
    if (cp == 0x017F) return U's';
    if (cp == 0x212A) return U'k';
    return cp;
}

bool equalFoldAscii(std::string_view key, std::string_view asciiName) {
    size_t i = 0;
    for (char c : asciiName) {
        if (i >= key.size()) return false;
        if (foldForAsciiKey(nextCodePoint(key, i)) != foldForAsciiKey(static_cast<unsigned char>(c)))
            return false;
    }
    return i == key.size();
}

// ---- Reading --------------------------------------------------------------

enum class Field {
    None,
    DurationMinutes,
    AlwaysOnTop,
    Reminders,
    Theme,
    StreamInPowerSaver,
    Window,
    Sound,
    WindowFlash,
    Notification,
    AutoLoop,
    X,
    Y,
    Rhythm,
    Today,
    BreakAfterFocus,
    ShortBreakMinutes,
    LongBreakMinutes,
    LongBreakEvery,
    Date,
    FocusCount
};

enum class Frame { Config, Reminders, Window, Rhythm, Today };

struct FieldName {
    std::string_view key;
    Field field;
};

constexpr FieldName configFields[] = {{"durationMinutes", Field::DurationMinutes},
                                      {"alwaysOnTop", Field::AlwaysOnTop},
                                      {"reminders", Field::Reminders},
                                      {"theme", Field::Theme},
                                      {"streamInPowerSaver", Field::StreamInPowerSaver},
                                      {"rhythm", Field::Rhythm},
                                      {"today", Field::Today},
                                      {"window", Field::Window}};
constexpr FieldName reminderFields[] = {{"sound", Field::Sound},
                                        {"windowFlash", Field::WindowFlash},
                                        {"notification", Field::Notification},
                                        {"autoLoop", Field::AutoLoop}};
constexpr FieldName windowFields[] = {{"x", Field::X}, {"y", Field::Y}};
constexpr FieldName rhythmFields[] = {{"breakAfterFocus", Field::BreakAfterFocus},
                                      {"shortBreakMinutes", Field::ShortBreakMinutes},
                                      {"longBreakMinutes", Field::LongBreakMinutes},
                                      {"longBreakEvery", Field::LongBreakEvery}};
constexpr FieldName todayFields[] = {{"date", Field::Date}, {"focusCount", Field::FocusCount}};

template <size_t N>
Field selectField(const FieldName (&names)[N], std::string_view key) {
    for (const auto& n : names)
        if (n.key == key) return n.field;
    for (const auto& n : names)
        if (equalFoldAscii(key, n.key)) return n.field;
    return Field::None;
}

std::string_view keyOf(Field f) {
    for (const auto& n : configFields)
        if (n.field == f) return n.key;
    for (const auto& n : reminderFields)
        if (n.field == f) return n.key;
    for (const auto& n : windowFields)
        if (n.field == f) return n.key;
    for (const auto& n : rhythmFields)
        if (n.field == f) return n.key;
    for (const auto& n : todayFields)
        if (n.field == f) return n.key;
    return {};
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
        frames_.push_back(Frame::Config);
        while (!frames_.empty()) {
            e = reader_.next();
            if (e == JsonReader::Event::ObjectEnd) {
                frames_.pop_back();
                continue;
            }
            if (e != JsonReader::Event::Key) return reader_.text();  // the reader's own error
            pending_ = fieldFor(frames_.back(), reader_.text());
            e = reader_.next();
            if (e == JsonReader::Event::Error) return reader_.text();
            if (pending_ == Field::None) {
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
        switch (e) {
            case E::Null:
                if (pending_ == Field::Window) cfg_.Window.reset();
                return std::nullopt;
            case E::True:
            case E::False:
                if (bool* target = boolField()) {
                    *target = e == E::True;
                    return std::nullopt;
                }
                return typeError(describeJsonEvent(e));
            case E::Number:
                if (int64_t* target = intField()) {
                    const auto v = wholeNumber(reader_.text());
                    if (!v) return wholeNumberError();
                    *target = *v;
                    return std::nullopt;
                }
                return typeError("a number");
            case E::String:
                if (pending_ == Field::Theme) {
                    cfg_.Theme = reader_.text();
                    return std::nullopt;
                }
                if (pending_ == Field::Date) {
                    cfg_.Today.Date = reader_.text();
                    return std::nullopt;
                }
                return typeError("a string");
            case E::ObjectStart:
                if (pending_ == Field::Reminders) {
                    frames_.push_back(Frame::Reminders);
                    return std::nullopt;
                }
                if (pending_ == Field::Window) {
                    if (!cfg_.Window) cfg_.Window = WindowPos{};
                    frames_.push_back(Frame::Window);
                    return std::nullopt;
                }
                if (pending_ == Field::Rhythm) {
                    frames_.push_back(Frame::Rhythm);
                    return std::nullopt;
                }
                if (pending_ == Field::Today) {
                    frames_.push_back(Frame::Today);
                    return std::nullopt;
                }
                return typeError("an object");
            default:
                return typeError(describeJsonEvent(e));
        }
    }

    static Field fieldFor(Frame frame, std::string_view key) {
        switch (frame) {
            case Frame::Config: return selectField(configFields, key);
            case Frame::Reminders: return selectField(reminderFields, key);
            case Frame::Window: return selectField(windowFields, key);
            case Frame::Rhythm: return selectField(rhythmFields, key);
            case Frame::Today: return selectField(todayFields, key);
        }
        return Field::None;
    }

    bool* boolField() {
        switch (pending_) {
            case Field::AlwaysOnTop: return &cfg_.AlwaysOnTop;
            case Field::StreamInPowerSaver: return &cfg_.StreamInPowerSaver;
            case Field::Sound: return &cfg_.Reminders.Sound;
            case Field::WindowFlash: return &cfg_.Reminders.WindowFlash;
            case Field::Notification: return &cfg_.Reminders.Notification;
            case Field::AutoLoop: return &cfg_.Reminders.AutoLoop;
            case Field::BreakAfterFocus: return &cfg_.Rhythm.BreakAfterFocus;
            default: return nullptr;
        }
    }

    int64_t* intField() {
        switch (pending_) {
            case Field::DurationMinutes: return &cfg_.DurationMinutes;
            case Field::X: return &cfg_.Window->X;
            case Field::Y: return &cfg_.Window->Y;
            case Field::ShortBreakMinutes: return &cfg_.Rhythm.ShortBreakMinutes;
            case Field::LongBreakMinutes: return &cfg_.Rhythm.LongBreakMinutes;
            case Field::LongBreakEvery: return &cfg_.Rhythm.LongBreakEvery;
            case Field::FocusCount: return &cfg_.Today.FocusCount;
            default: return nullptr;
        }
    }

    // A number for a whole-number field that is not whole or does not fit.
    std::string wholeNumberError() const {
        const std::string& text = reader_.text();
        const bool written = text.find_first_of(".eE") == std::string::npos;
        return memberName() + " takes a whole number without fraction or exponent within the signed " +
               "64-bit range, got " + (written ? "a number outside the signed 64-bit range" : "the number " + text);
    }

    std::string memberName() const {
        std::string name = "\"";
        if (frames_.back() == Frame::Reminders) name += "reminders.";
        if (frames_.back() == Frame::Window) name += "window.";
        if (frames_.back() == Frame::Rhythm) name += "rhythm.";
        if (frames_.back() == Frame::Today) name += "today.";
        name += keyOf(pending_);
        return name + "\"";
    }

    std::string typeError(std::string_view got) const {
        std::string_view wants;
        switch (pending_) {
            case Field::DurationMinutes:
            case Field::X:
            case Field::Y:
            case Field::ShortBreakMinutes:
            case Field::LongBreakMinutes:
            case Field::LongBreakEvery:
            case Field::FocusCount: wants = "a whole number"; break;
            case Field::Theme:
            case Field::Date: wants = "a string"; break;
            case Field::Reminders:
            case Field::Window:
            case Field::Rhythm:
            case Field::Today: wants = "an object or null"; break;
            default: wants = "true or false"; break;
        }
        return memberName() + " takes " + std::string(wants) + ", got " + std::string(got);
    }

    JsonReader reader_;
    Config& cfg_;
    std::vector<Frame> frames_;
    Field pending_ = Field::None;
};

// ---- Writing --------------------------------------------------------------

void appendJsonString(std::string& out, std::string_view raw) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string text = replaceInvalidUtf8(raw);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Escaped so that the text can be embedded in HTML and script
            // sources unchanged.
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    // U+2028 and U+2029 end a line in older script sources.
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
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

std::string replaceInvalidUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    const auto at = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += replacementChar;
            ++i;
            continue;
        }
        size_t k = i + 1;
        bool ok = k < in.size() && at(k) >= lo && at(k) <= hi;
        if (ok) {
            for (++k; k < i + len; ++k) {
                if (k >= in.size() || at(k) < 0x80 || at(k) > 0xBF) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += replacementChar;  // the maximal ill-formed prefix, once
            i = k;
        }
    }
    return out;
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

namespace {

// A settings file is some 300 bytes, a long theme text a few thousand. A
// mebibyte is far above anything the program needs, and keeps a huge or
// sparse file at the path from holding up the window or the memory. The
// writer keeps to the same bound, so that it never writes what the reader
// then refuses.
constexpr uint64_t maxSettingsBytes = uint64_t{1} << 20;

// The reader's whole rule: the defaults overlaid with the text, or the error
// that rejects it.
std::optional<std::string> recordFromText(std::string_view text, Config& out) {
    Config cfg = DefaultConfig();
    if (auto err = decodeConfigText(text, cfg)) return err;
    cfg.DurationMinutes = durationOrDefault(cfg.DurationMinutes);
    rhythmAndCountOrDefaults(cfg);
    out = std::move(cfg);
    return std::nullopt;
}

}  // namespace

Config configFromText(std::string_view text) {
    Config cfg;
    return recordFromText(text, cfg) ? DefaultConfig() : cfg;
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
    Config cfg;
    if (auto err = recordFromText(read.text, cfg)) return {DefaultConfig(), ConfigFileState::Rejected, *err};
    return {std::move(cfg), ConfigFileState::Accepted, {}};
}

Config LoadConfig(const std::string& path) { return readConfigFile(path).cfg; }

std::string encodeConfigText(const Config& cfg) {
    const auto boolText = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{\n";
    out += "  \"durationMinutes\": " + std::to_string(cfg.DurationMinutes) + ",\n";
    out += std::string("  \"alwaysOnTop\": ") + boolText(cfg.AlwaysOnTop) + ",\n";
    out += "  \"reminders\": {\n";
    out += std::string("    \"sound\": ") + boolText(cfg.Reminders.Sound) + ",\n";
    out += std::string("    \"windowFlash\": ") + boolText(cfg.Reminders.WindowFlash) + ",\n";
    out += std::string("    \"notification\": ") + boolText(cfg.Reminders.Notification) + ",\n";
    out += std::string("    \"autoLoop\": ") + boolText(cfg.Reminders.AutoLoop) + "\n";
    out += "  },\n";
    out += "  \"theme\": ";
    appendJsonString(out, cfg.Theme);
    out += std::string(",\n  \"streamInPowerSaver\": ") + boolText(cfg.StreamInPowerSaver);
    // Readers that predate these two members skip them whole.
    out += ",\n  \"rhythm\": {\n";
    out += std::string("    \"breakAfterFocus\": ") + boolText(cfg.Rhythm.BreakAfterFocus) + ",\n";
    out += "    \"shortBreakMinutes\": " + std::to_string(cfg.Rhythm.ShortBreakMinutes) + ",\n";
    out += "    \"longBreakMinutes\": " + std::to_string(cfg.Rhythm.LongBreakMinutes) + ",\n";
    out += "    \"longBreakEvery\": " + std::to_string(cfg.Rhythm.LongBreakEvery) + "\n";
    out += "  },\n  \"today\": {\n";
    out += "    \"date\": ";
    appendJsonString(out, cfg.Today.Date);
    out += ",\n    \"focusCount\": " + std::to_string(cfg.Today.FocusCount) + "\n";
    out += "  }";
    if (cfg.Window) {
        out += ",\n  \"window\": {\n";
        out += "    \"x\": " + std::to_string(cfg.Window->X) + ",\n";
        out += "    \"y\": " + std::to_string(cfg.Window->Y) + "\n";
        out += "  }";
    }
    out += "\n}";
    return out;
}

json encodeConfig(const Config& cfg) {
    json j = {{"durationMinutes", cfg.DurationMinutes},
              {"alwaysOnTop", cfg.AlwaysOnTop},
              {"reminders",
               {{"sound", cfg.Reminders.Sound},
                {"windowFlash", cfg.Reminders.WindowFlash},
                {"notification", cfg.Reminders.Notification},
                {"autoLoop", cfg.Reminders.AutoLoop}}},
              {"theme", replaceInvalidUtf8(cfg.Theme)},
              {"streamInPowerSaver", cfg.StreamInPowerSaver},
              {"rhythm",
               {{"breakAfterFocus", cfg.Rhythm.BreakAfterFocus},
                {"shortBreakMinutes", cfg.Rhythm.ShortBreakMinutes},
                {"longBreakMinutes", cfg.Rhythm.LongBreakMinutes},
                {"longBreakEvery", cfg.Rhythm.LongBreakEvery}}},
              {"today", {{"date", replaceInvalidUtf8(cfg.Today.Date)}, {"focusCount", cfg.Today.FocusCount}}}};
    if (cfg.Window) j["window"] = {{"x", cfg.Window->X}, {"y", cfg.Window->Y}};
    return j;
}

namespace {

std::optional<std::string> checkStorable(const std::string& text) {
    // Escaping can make a theme text six times longer than it was read.
    if (text.size() > maxSettingsBytes)
        return "the settings cannot be stored: their text would take " + std::to_string(text.size()) +
               " bytes, and a settings file holds at most " + std::to_string(maxSettingsBytes);
    Config check;
    if (auto err = recordFromText(text, check))
        return "the settings cannot be stored: their text would not be read back (" + *err + ")";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> storableError(const Config& cfg) { return checkStorable(encodeConfigText(cfg)); }

SavedConfig saveConfigFile(const std::string& path, const Config& cfg) {
    const std::string text = encodeConfigText(cfg);
    if (auto err = checkStorable(text)) return {err, {}, {}};
    if (auto err = makeDirs(utf8FromPath(pathFromUtf8(path).parent_path()))) return {err, {}, {}};
    ReplaceRules rules;
    rules.keepSuffix = rejectedSuffix;
    rules.maxBytes = maxSettingsBytes;
    rules.rejects = [](std::string_view old) {
        Config ignored;
        return recordFromText(old, ignored);
    };
    Replaced done = replaceFileThroughTmp(path, text, rules);
    return {std::move(done.error), std::move(done.keptAs), std::move(done.keptWhy)};
}

std::optional<std::string> SaveConfig(const std::string& path, const Config& cfg) {
    return saveConfigFile(path, cfg).error;
}
