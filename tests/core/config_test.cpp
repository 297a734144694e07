/*
 * Checks how settings text becomes a record, how a record becomes text again, and how that text
 * gets to disk without losing what was there. The table of read cases sends raw bytes through a
 * real file and compares the whole resulting record, while smaller tests call the decoder, the
 * encoder and the UTF-8 repair directly. The save tests run in a fixture that fixes the umask and
 * puts back the shared table of system calls, so a test can swap in a failing or recording call
 * for its own duration. Other tests plant links, FIFOs, folders and rejected files in the way of a
 * load or a save and check what is left on disk. The last test covers where the settings path
 * comes from.
 */
#include "config.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app.h"
#include "config_print.h"
#include "platform/posix/files_seam.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "text/utf8.h"

namespace {

using namespace std::string_literals;

// Starts from a fresh default record and lets the caller change it, so an expected value names
// just the members that differ. A case built this way also fails when the reader alters a member
// the case does not mention.
Config defaultsWith(const std::function<void(Config&)>& change) {
    Config cfg = DefaultConfig();
    change(cfg);
    return cfg;
}

// Has to stand above readCases: objects at namespace scope in one file are initialised in the
// order they are defined, and the table copies this record while it is being built.
const Config defaults = DefaultConfig();

// One file's text and the record it must load as. The name also becomes part of the test's name,
// so two names must still differ once their punctuation and spaces have turned into underscores.
struct ReadCase {
    const char* name;
    // A std::string and not a C string, because some cases hold NUL bytes. Those cases use the s
    // suffix, which keeps the bytes after the NUL that a plain literal would lose on conversion.
    std::string text;
    Config expected;
};

// Every case goes through a real file and LoadConfig. Cases that must be
// rejected carry a member that would otherwise show, so the defaults prove
// the whole file was dropped.
const ReadCase readCases[] = {
    {"empty file", "", defaults},
    {"white space only", " \n\t\r ", defaults},
    {"empty object", "{}", defaults},
    {"top-level null", "null", defaults},
    {"top-level null in white space", "\n null \n", defaults},
    {"duration 0 becomes 25, the rest as read", R"({"durationMinutes": 0, "alwaysOnTop": false})",
     defaultsWith([](Config& c) { c.AlwaysOnTop = false; })},
    {"duration -3 becomes 25", R"({"durationMinutes": -3})", defaults},
    {"duration 181 becomes 25", R"({"durationMinutes": 181})", defaults},
    {"duration 1 stays", R"({"durationMinutes": 1})", defaultsWith([](Config& c) { c.DurationMinutes = 1; })},
    {"duration 180 stays", R"({"durationMinutes": 180})", defaultsWith([](Config& c) { c.DurationMinutes = 180; })},
    {"duration -0 is 0, becomes 25", R"({"durationMinutes": -0})", defaults},
    {"duration with a fraction rejects the file", R"({"alwaysOnTop": false, "durationMinutes": 30.5})", defaults},
    {"duration 30.0 rejects the file", R"({"alwaysOnTop": false, "durationMinutes": 30.0})", defaults},
    {"duration with an exponent rejects the file", R"({"alwaysOnTop": false, "durationMinutes": 1e2})", defaults},
    {"duration as a string rejects the file", R"({"alwaysOnTop": false, "durationMinutes": "30"})", defaults},
    {"reminders with only sound", R"({"reminders": {"sound": false}})",
     defaultsWith([](Config& c) { c.Reminders.Sound = false; })},
    {"reminders null keeps the defaults", R"({"reminders": null})", defaults},
    {"all switches",
     R"({"reminders": {"sound": false, "windowFlash": false, "notification": false, "autoLoop": true}})",
     defaultsWith([](Config& c) {
         // Positional, in the order sound, windowFlash, notification, autoLoop. Each value is the
         // opposite of its default, so a switch that was not read would show.
         c.Reminders = {false, false, false, true};
     })},
    {"key in other case", R"({"DurationMinutes": 40})", defaultsWith([](Config& c) { c.DurationMinutes = 40; })},
    {"key in capitals", R"({"DURATIONMINUTES": 40})", defaultsWith([](Config& c) { c.DurationMinutes = 40; })},
    {"exact key then other case: the last decides", R"({"durationMinutes": 30, "DURATIONMINUTES": 40})",
     defaultsWith([](Config& c) { c.DurationMinutes = 40; })},
    {"other case then exact key: the last decides", R"({"DURATIONMINUTES": 40, "durationMinutes": 30})",
     defaultsWith([](Config& c) { c.DurationMinutes = 30; })},
    {"nested key in other case", R"({"REMINDERS": {"AutoLoop": true}})",
     defaultsWith([](Config& c) { c.Reminders.AutoLoop = true; })},
    {"long s folds to s (escaped)", R"({"reminders": {"\u017fOUND": false}})",
     defaultsWith([](Config& c) { c.Reminders.Sound = false; })},
    {"long s folds to s (raw)", "{\"reminders\": {\"\xC5\xBFound\": false}, \"theme\": \"x\"}",
     defaultsWith([](Config& c) {
         // The bytes C5 BF in the key are U+017F, the long s, so the key matches "sound" when case
         // is folded. The theme is there to show that the members after it are read as well.
         c.Reminders.Sound = false;
         c.Theme = "x";
     })},
    {"dotted capital I has no simple fold to i", R"({"reminders": {"notif\u0130cation": false}})", defaults},
    {"dotless i has no simple fold to i", R"({"reminders": {"notif\u0131cation": false}})", defaults},
    {"duplicate key applied in order", R"({"theme": "a", "theme": "b"})",
     defaultsWith([](Config& c) { c.Theme = "b"; })},
    {"window empty object gives 0, 0", R"({"window": {}})", defaultsWith([](Config& c) { c.Window = WindowPos{}; })},
    {"window null gives no position", R"({"window": null})", defaults},
    {"window with only x", R"({"window": {"x": 5}})", defaultsWith([](Config& c) {
         // An object for the window creates a position of 0, 0 and then sets what it holds, so y
         // is 0 here and not absent.
         c.Window = WindowPos{5, 0};
     })},
    {"window twice is applied onto the first", R"({"window": {"x": 5}, "window": {"y": 3}})",
     defaultsWith([](Config& c) {
         // The second object does not start again from 0, 0. It finds 5, 0 from the first and sets
         // y, which gives 5, 3.
         c.Window = WindowPos{5, 3};
     })},
    {"window then null", R"({"window": {"x": 5}, "window": null})", defaults},
    {"window x null keeps x", R"({"window": {"x": 7, "x": null}})", defaultsWith([](Config& c) {
         // Null inside the object leaves x at 7, whereas null for the window itself, as in the
         // case above, takes the whole position away.
         c.Window = WindowPos{7, 0};
     })},
    {"null leaves a field unchanged", R"({"alwaysOnTop": null, "theme": null, "durationMinutes": null})", defaults},
    {"signed 64-bit limits", R"({"window": {"x": 9223372036854775807, "y": -9223372036854775808}})",
     defaultsWith([](Config& c) {
         // These are the two ends of int64_t and must come through exactly. A reader that went
         // through a double would round the larger one up to 9223372036854775808, which the next
         // case rejects.
         c.Window = WindowPos{INT64_MAX, INT64_MIN};
     })},
    {"one past the largest rejects the file", R"({"alwaysOnTop": false, "window": {"x": 9223372036854775808}})",
     defaults},
    {"one past the smallest rejects the file", R"({"alwaysOnTop": false, "window": {"y": -9223372036854775809}})",
     defaults},
    {"unknown keys skipped whatever they hold",
     R"({"volume": 3, "list": [1, {"a": [2, null]}], "obj": {"alwaysOnTop": false}, "theme": "molten-dusk"})",
     defaultsWith([](Config& c) { c.Theme = "molten-dusk"; })},
    {"escapes decoded", R"({"theme": "a\u003cb\n\"\\\ud83d\ude00"})",
     defaultsWith([](Config& c) { c.Theme = "a<b\n\"\\\xF0\x9F\x98\x80"; })},
    {"theme of the wrong type rejects the file", R"({"alwaysOnTop": false, "theme": 5})", defaults},
    {"switch as a number rejects the file", R"({"alwaysOnTop": 0})", defaults},
    {"stream in power saver kept", R"({"streamInPowerSaver": true})",
     defaultsWith([](Config& c) { c.StreamInPowerSaver = true; })},
    {"stream in power saver in other case", R"({"STREAMINPOWERSAVER": true, "streaminpowersaver": false})", defaults},
    {"stream in power saver as a string rejects the file", R"({"alwaysOnTop": false, "streamInPowerSaver": "yes"})",
     defaults},
    {"reminders as an array rejects the file", R"({"alwaysOnTop": false, "reminders": []})", defaults},
    {"reminders as true rejects the file", R"({"alwaysOnTop": false, "reminders": true})", defaults},
    {"window as a number rejects the file", R"({"alwaysOnTop": false, "window": 5})", defaults},
    {"an error after decoded members keeps none of them",
     R"({"alwaysOnTop": false, "theme": "molten-dusk", "reminders": {"sound": "no"}})", defaults},
    {"top-level array", "[]", defaults},
    {"top-level number", "5", defaults},
    {"top-level string", "\"x\"", defaults},
    {"top-level true", "true", defaults},
    {"text after the value", R"({"alwaysOnTop": false} {})", defaults},
    {"trailing comma", R"({"alwaysOnTop": false,})", defaults},
    {"comment", R"({"alwaysOnTop": false /* pinned */})", defaults},
    {"truncated", R"({"alwaysOnTop": false)", defaults},
    {"byte-order mark", "\xEF\xBB\xBF{\"alwaysOnTop\": false}", defaults},
    {"byte-order mark before an empty object", "\xEF\xBB\xBF{}", defaults},
    {"invalid byte in the theme read as U+FFFD",
     "{\"alwaysOnTop\": false, \"theme\": \"a\xFF"
     "b\"}",
     defaultsWith([](Config& c) {
         c.AlwaysOnTop = false;
         // The literal is split because a hex escape takes every hex digit that follows it:
         // "\xBDb" would be one escape too large for a char. The same split is needed wherever a
         // letter from a to f follows such a byte.
         c.Theme =
             "a\xEF\xBF\xBD"
             "b";
     })},
    {"truncated sequence in the theme read as one U+FFFD",
     "{\"theme\": \"a\xE2\x82"
     "b\"}",
     defaultsWith([](Config& c) {
         // E2 82 is the beginning of a three-byte sequence whose last byte is not there. The two
         // bytes count as one broken sequence and give one U+FFFD, and the b after them is kept.
         c.Theme =
             "a\xEF\xBF\xBD"
             "b";
     })},
    {"invalid byte in a key skips the member", "{\"alwaysOnTop\": false, \"the\xFFme\": \"x\"}",
     defaultsWith([](Config& c) { c.AlwaysOnTop = false; })},
    {"invalid byte outside a string is a syntax error", "{\"alwaysOnTop\": false}\xFF", defaults},
    {"NUL then text after the value", "{\"alwaysOnTop\": false}\0garbage"s, defaults},
    {"NUL alone after the value", "{\"alwaysOnTop\": false}\0"s, defaults},
    {"NUL inside a string", "{\"alwaysOnTop\": false, \"theme\": \"a\0b\"}"s, defaults},
    {"unknown member too large for a double is skipped", R"({"volume": 1e400, "alwaysOnTop": false})",
     defaultsWith([](Config& c) { c.AlwaysOnTop = false; })},
    {"unknown member's huge numbers skipped inside arrays and objects",
     R"({"v": [-1e99999, {"w": 123456789012345678901234567890e-999999}], "theme": "t"})",
     defaultsWith([](Config& c) { c.Theme = "t"; })},
    {"duration too large for a double rejects the file", R"({"alwaysOnTop": false, "durationMinutes": 1e400})",
     defaults},
    {"lone high surrogate reads as U+FFFD", R"({"alwaysOnTop": false, "theme": "a\ud800b"})",
     defaultsWith([](Config& c) {
         // An unpaired surrogate does not reject the file, so alwaysOnTop must be read as false
         // here. The surrogate alone is replaced, and the b after it survives.
         c.AlwaysOnTop = false;
         c.Theme =
             "a\xEF\xBF\xBD"
             "b";
     })},
    {"lone low surrogate reads as U+FFFD", R"({"theme": "\udc00"})",
     defaultsWith([](Config& c) { c.Theme = "\xEF\xBF\xBD"; })},
    {"high surrogate before a non-surrogate escape", R"({"theme": "\ud800\u0041"})", defaultsWith([](Config& c) {
         // The escape after the high surrogate is not a low one, so it must not be swallowed as
         // the second half of a pair. It is decoded by itself and gives the A.
         c.Theme =
             "\xEF\xBF\xBD"
             "A";
     })},
    {"two high surrogates then a low one", R"({"theme": "\ud800\ud83d\ude00"})",
     defaultsWith([](Config& c) { c.Theme = "\xEF\xBF\xBD\xF0\x9F\x98\x80"; })},
    {"lone surrogate at the end of the string", R"({"theme": "x\udbff"})",
     defaultsWith([](Config& c) { c.Theme = "x\xEF\xBF\xBD"; })},
    {"lone surrogate in a key selects nothing", R"({"theme\ud800": "x"})", defaults},
    // The rhythm and today's count: the same rules as the members beside them.
    {"rhythm and count read", R"({"rhythm": {"breakAfterFocus": true, "shortBreakMinutes": 7, "longBreakMinutes": 20,
        "longBreakEvery": 3}, "today": {"date": "2026-12-17", "focusCount": 6}})",
     defaultsWith([](Config& c) {
         // Positional, in the order breakAfterFocus, shortBreakMinutes, longBreakMinutes,
         // longBreakEvery.
         c.Rhythm = {true, 7, 20, 3};
         c.Today = {"2026-12-17", 6};
     })},
    {"rhythm with only the switch keeps the default lengths", R"({"RHYTHM": {"BreakAfterFocus": true}})",
     defaultsWith([](Config& c) { c.Rhythm.BreakAfterFocus = true; })},
    {"rhythm and today null keep the defaults", R"({"rhythm": null, "today": null})", defaults},
    {"rhythm limits stay", R"({"rhythm": {"shortBreakMinutes": 1, "longBreakMinutes": 60, "longBreakEvery": 12},
        "today": {"focusCount": 1440}})",
     defaultsWith([](Config& c) {
         // These values sit on the edge of what is kept. The cases below go one past it with 61
         // minutes, every 13 and a count of 1441. The limit of 1440 is 24 times 60, a day of
         // one-minute blocks.
         c.Rhythm = {false, 1, 60, 12};
         c.Today.FocusCount = 1440;
     })},
    {"rhythm numbers out of range become defaults, the rest as read",
     R"({"alwaysOnTop": false, "rhythm": {"breakAfterFocus": true, "shortBreakMinutes": 0, "longBreakMinutes": 61,
        "longBreakEvery": 13}, "today": {"date": "d", "focusCount": -1}})",
     defaultsWith([](Config& c) {
         // Each number falls back by itself: 0, 61 and 13 become the defaults 5, 15 and 4, and the
         // count of -1 becomes 0. The switches and the date beside them stay as read, unlike a
         // value of the wrong type, which drops the whole file.
         c.AlwaysOnTop = false;
         c.Rhythm.BreakAfterFocus = true;
         c.Today.Date = "d";
     })},
    {"count past a day of one-minute blocks becomes 0", R"({"today": {"date": "d", "focusCount": 1441}})",
     defaultsWith([](Config& c) { c.Today.Date = "d"; })},
    {"rhythm switch as a string rejects the file", R"({"alwaysOnTop": false, "rhythm": {"breakAfterFocus": "on"}})",
     defaults},
    {"break length with a fraction rejects the file", R"({"alwaysOnTop": false, "rhythm": {"shortBreakMinutes": 5.0}})",
     defaults},
    {"rhythm as an array rejects the file", R"({"alwaysOnTop": false, "rhythm": []})", defaults},
    {"date as a number rejects the file", R"({"alwaysOnTop": false, "today": {"date": 20261217}})", defaults},
    {"count as a string rejects the file", R"({"alwaysOnTop": false, "today": {"focusCount": "6"}})", defaults},
    {"today as true rejects the file", R"({"alwaysOnTop": false, "today": true})", defaults},
    {"rhythm's keys at the top level are unknown", R"({"breakAfterFocus": true, "focusCount": 3})", defaults},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct, and PrintToString also makes control
// characters visible.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class ReaderRules : public testing::TestWithParam<ReadCase> {};

// Runs once for each row of the table. The whole record is compared, so a rule that reads the
// right member but disturbs another one fails too.
TEST_P(ReaderRules, LoadsTheExpectedRecord) {
    TempDir dir;
    const auto path = dir.file("config.json");
    writeFile(path, GetParam().text);
    EXPECT_EQ(readConfigFile(path).cfg, GetParam().expected);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, and the names must
// be unique. "duration -3 becomes 25" turns into "duration__3_becomes_25".
INSTANTIATE_TEST_SUITE_P(Config, ReaderRules, testing::ValuesIn(readCases), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Loading a file gives the defaults both for a refused text and for a top-level null, so the table
// above cannot tell the two apart. This test asks the decoder itself whether it reported an error.
TEST(ConfigDecode, ReportsErrorsAndAcceptsTopLevelNull) {
    struct Case {
        std::string text;
        bool error;
    };
    // The largest 64-bit duration decodes without an error although it is far past 180: the range
    // is not the decoder's concern, but one more does not fit the type and fails. An unknown
    // member may hold any number, since its value is skipped and not converted.
    const Case cases[] = {
        {"null", false},
        {"{}", false},
        {"", true},
        {"5", true},
        {"[]", true},
        {"\xEF\xBB\xBFnull", true},
        {R"({"durationMinutes": 9223372036854775808})", true},
        {R"({"durationMinutes": 9223372036854775807})", false},
        {R"({"unknown": 9223372036854775808.5e10})", false},
    };
    for (const auto& c : cases) {
        Config cfg{};
        EXPECT_EQ(decodeConfigText(c.text, cfg).has_value(), c.error) << c.text;
    }
    Config cfg{};
    const auto err = decodeConfigText(R"({"reminders": {"sound": 1}})", cfg);
    ASSERT_TRUE(err);
    // The message must name the nested member by its path, so that a user can find the wrong value
    // in the file.
    EXPECT_NE(err->find("reminders.sound"), std::string::npos) << *err;
}

// A run of bytes that could still have become a valid character is replaced once, and a byte that
// cannot continue it starts a new count. E2 82 gives one replacement, while C0 AF gives two
// because C0 cannot begin a character.
TEST(Utf8Repair, OneReplacementForEachMaximalIllFormedSubsequence) {
    const std::string r = "\xEF\xBF\xBD";
    // ED allows a second byte of 80 to 9F and F4 one of 80 to 8F, so ED A0 80 gives three
    // replacements and F4 90 80 80 gives four. In the last row the F0 ends the broken E2 but is
    // itself the start of a good character, which must be kept.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9"},
        {"\x80", r},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE2\x82", r},
        {"\xE2\x82"
         "A",
         r + "A"},
        {"\xF0\x9F\x98", r},
        {"\xC0\xAF", r + r},                  // overlong
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
        {"\xE2\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(replaceInvalidUtf8(in), out) << testing::PrintToString(in);
}

// What an earlier version wrote (before the rhythm and the power-saver
// switch): the defaults, and a file with every member changed and a position.
constexpr std::string_view previousDefaults =
    "{\n"
    "  \"durationMinutes\": 25,\n"
    "  \"alwaysOnTop\": true,\n"
    "  \"reminders\": {\n"
    "    \"sound\": true,\n"
    "    \"windowFlash\": true,\n"
    "    \"notification\": true,\n"
    "    \"autoLoop\": false\n"
    "  },\n"
    "  \"theme\": \"violet-night\"\n"
    "}";
// Several values differ from the defaults and the position has a negative part, so a member that
// was dropped on reading would show in the comparison.
constexpr std::string_view previousChanged =
    "{\n"
    "  \"durationMinutes\": 50,\n"
    "  \"alwaysOnTop\": false,\n"
    "  \"reminders\": {\n"
    "    \"sound\": false,\n"
    "    \"windowFlash\": true,\n"
    "    \"notification\": false,\n"
    "    \"autoLoop\": true\n"
    "  },\n"
    "  \"theme\": \"molten-dusk\",\n"
    "  \"window\": {\n"
    "    \"x\": 40,\n"
    "    \"y\": -20\n"
    "  }\n"
    "}";

TEST(WrittenForm, DefaultsAreTwentyThreeLinesWithNoFinalLineBreak) {
    // Compared as one exact text, which pins the order of the members, the indent of two spaces,
    // the empty date and the ending without a line break. The defaults have no position, so no
    // window member is written.
    EXPECT_EQ(encodeConfigText(DefaultConfig()),
              "{\n"
              "  \"durationMinutes\": 25,\n"
              "  \"alwaysOnTop\": true,\n"
              "  \"reminders\": {\n"
              "    \"sound\": true,\n"
              "    \"windowFlash\": true,\n"
              "    \"notification\": true,\n"
              "    \"autoLoop\": false\n"
              "  },\n"
              "  \"theme\": \"violet-night\",\n"
              "  \"streamInPowerSaver\": false,\n"
              "  \"rhythm\": {\n"
              "    \"breakAfterFocus\": false,\n"
              "    \"shortBreakMinutes\": 5,\n"
              "    \"longBreakMinutes\": 15,\n"
              "    \"longBreakEvery\": 4\n"
              "  },\n"
              "  \"today\": {\n"
              "    \"date\": \"\",\n"
              "    \"focusCount\": 0\n"
              "  }\n"
              "}");
}

// The previous version's files read here with the rhythm off and no count,
// everything they hold kept; saved again, only the new members are added.
// (That the previous reader takes this version's files is shown by the
// differential test, whose reference model knows the previous rules too.)
TEST(WrittenForm, PreviousVersionsFilesReadWithTheRhythmOff) {
    // The old text has no rhythm, today or power-saver switch, and an absent member keeps its
    // default, so the result equals the full default record.
    EXPECT_EQ(readConfigText(previousDefaults).cfg, DefaultConfig());
    const Config changed = readConfigText(previousChanged).cfg;
    EXPECT_EQ(changed.Rhythm, DefaultConfig().Rhythm);
    // Checked apart from the comparison above, which would still pass if the default itself were
    // changed to on.
    EXPECT_FALSE(changed.Rhythm.BreakAfterFocus);
    EXPECT_EQ(changed.Today, FocusToday{});
    Config expected = DefaultConfig();
    expected.DurationMinutes = 50;
    expected.AlwaysOnTop = false;
    expected.Reminders = {false, true, false, true};
    expected.Theme = "molten-dusk";
    expected.Window = WindowPos{40, -20};
    EXPECT_EQ(changed, expected);

    const std::string again = encodeConfigText(changed);
    // The new members are written between the theme and the window, so the old text as a whole is
    // no prefix of the new one. The part up to the window is, and it must come back byte for byte.
    const std::string head(previousChanged.substr(0, previousChanged.find("  \"window\"")));
    EXPECT_TRUE(again.starts_with(head)) << again;
    EXPECT_NE(again.find("  \"rhythm\": {\n    \"breakAfterFocus\": false,"), std::string::npos) << again;
}

TEST(WrittenForm, WithAPositionTwentySevenLines) {
    // Every member gets a value that differs from its default, so one that the writer left out or
    // fixed to the default would show in the text.
    Config cfg;
    cfg.DurationMinutes = 180;
    cfg.AlwaysOnTop = false;
    cfg.Reminders = {false, true, false, true};
    cfg.Theme = "molten-dusk";
    cfg.StreamInPowerSaver = true;
    cfg.Rhythm = {true, 60, 1, 12};
    cfg.Today = {"2026-12-17<", 1440};
    // The smallest 64-bit value has no positive counterpart, so a writer that negated it and put a
    // minus sign in front would overflow.
    cfg.Window = WindowPos{INT64_MIN, -999};
    EXPECT_EQ(encodeConfigText(cfg),
              "{\n"
              "  \"durationMinutes\": 180,\n"
              "  \"alwaysOnTop\": false,\n"
              "  \"reminders\": {\n"
              "    \"sound\": false,\n"
              "    \"windowFlash\": true,\n"
              "    \"notification\": false,\n"
              "    \"autoLoop\": true\n"
              "  },\n"
              "  \"theme\": \"molten-dusk\",\n"
              "  \"streamInPowerSaver\": true,\n"
              "  \"rhythm\": {\n"
              "    \"breakAfterFocus\": true,\n"
              "    \"shortBreakMinutes\": 60,\n"
              "    \"longBreakMinutes\": 1,\n"
              "    \"longBreakEvery\": 12\n"
              "  },\n"
              "  \"today\": {\n"
              "    \"date\": \"2026-12-17\\u003c\",\n"
              "    \"focusCount\": 1440\n"
              "  },\n"
              "  \"window\": {\n"
              "    \"x\": -9223372036854775808,\n"
              "    \"y\": -999\n"
              "  }\n"
              "}");
}

TEST(WrittenForm, ThemeEscapes) {
    Config cfg = DefaultConfig();
    cfg.Theme = std::string("<a>&\"\\/\n\r\t\b\f\x01\x1f\x7f\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7\xC3\xA9\xFF");
    const std::string text = encodeConfigText(cfg);
    // The raw literals hold backslashes that must stand in the text as such, and the plain
    // literals between them hold real bytes.
    EXPECT_NE(text.find(R"("theme": "\u003ca\u003e\u0026\"\\/\n\r\t\b\f\u0001\u001f)"
                        "\x7f"
                        R"(\u2028\u2029)"
                        "\xE2\x80\xA7\xC3\xA9\xEF\xBF\xBD\",\n"),
              std::string::npos)
        << text;
}

TEST(WrittenForm, AwkwardThemesRoundTrip) {
    const std::string themes[] = {
        "",
        "<script>alert('&amp;')</script>",
        "quote \" backslash \\ slash /",
        std::string("nul \0 inside", 12),
        "\x01\x02\x1f\x7f",
        "\xE2\x80\xA8line\xE2\x80\xA9para",
        "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8C\x99",
        "\\u003c is not <",
        std::string(5000, 'z'),
    };
    TempDir dir;
    const auto path = dir.file("config.json");
    for (const auto& theme : themes) {
        Config cfg = DefaultConfig();
        cfg.Theme = theme;
        // A position goes along so that the member written after the theme is checked too: a theme
        // escaped wrongly could spoil what follows it.
        cfg.Window = WindowPos{-5, 7};
        ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
        EXPECT_EQ(readConfigFile(path).cfg, cfg) << testing::PrintToString(theme);
    }
}

TEST(WrittenForm, InvalidUtf8InAThemeIsWrittenAsReplacement) {
    TempDir dir;
    const auto path = dir.file("config.json");
    Config cfg = DefaultConfig();
    // C0 cannot occur in valid UTF-8, so this theme cannot come back as it was. The save still
    // succeeds, and reading gives U+FFFD in its place with both letters kept.
    cfg.Theme =
        "a\xC0"
        "b";
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(readConfigFile(path).cfg.Theme,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(ConfigLoad, MissingUnreadableOrFolderGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    // The folder is missing as well as the file, so the check below can tell whether a mere read
    // has created it.
    const auto path = dir.file("kelm-vantrel/config.json");
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "kelm-vantrel"));

    std::filesystem::create_directories(path);  // the path names a folder
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
}

// Reading never blocks and never runs away: whatever is at the path that is
// not a regular file gives the defaults at once.
TEST(ConfigLoad, PathThatIsNotARegularFileGivesDefaultsAtOnce) {
    TempDir dir;
    const auto fifo = dir.file("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until something opens it for writing. The read
    // runs on another thread so that a blocked one becomes a failed check after three seconds and
    // not a test that hangs.
    auto loaded = std::async(std::launch::async, [&] { return readConfigFile(fifo).cfg; });
    const bool finished = loaded.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!finished) {
        // Let the blocked reader go (it sees an empty file) so the test ends.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so
        // there may be no descriptor to close.
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(finished) << "LoadConfig blocked on a FIFO";
    EXPECT_EQ(loaded.get(), DefaultConfig());

    // A device behind a link reads forever; it is not a settings file either.
    const auto device = dir.file("device.json");
    // The link matters: a check of the entry itself would see a link, and one of its target sees a
    // device. Reading /dev/zero to its end would not finish.
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_EQ(readConfigFile(device).cfg, DefaultConfig());

    // A link to a regular file is read as that file.
    const auto real = dir.file("real.json");
    writeFile(real, R"({"theme": "linked"})");
    std::filesystem::create_symlink(real, dir.file("link.json"));
    EXPECT_EQ(readConfigFile(dir.file("link.json")).cfg.Theme, "linked");
}

// Runs the test body with a umask that lets the permission bits show.
class ConfigSave : public testing::Test {
protected:
    // The umask belongs to the whole process, so the old one is kept and put back in TearDown.
    // With 022 group and others lose the right to write, which gives the 0755 and 0644 the tests
    // expect whatever the caller's own mask was.
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override {
        ::umask(oldMask_);
        // The table is shared by all code in the process. Without this a failing write or fsync
        // set by one test would still be in place for the next.
        saveSyscalls() = original_;
    }

    // Declared before path because members are initialised in that order and path is built from
    // it.
    TempDir dir;
    // The folder in this path does not exist when a test begins. The tests that need something in
    // it either save once first or create the folder themselves.
    const std::string path = dir.file("kelm-vantrel/config.json");

private:
    mode_t oldMask_ = 0;
    // Taken while the fixture is being constructed, before a test body can change the table.
    // GoogleTest builds a new fixture for each test, so this holds the real calls as long as
    // TearDown has put them back.
    SaveSyscalls original_ = saveSyscalls();
};

// Follows links, so for a link it gives the mode of the target. The mask 07777 removes the file
// type and leaves the permission bits with set-user-ID, set-group-ID and sticky.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(ConfigSave, CreatesMissingFoldersAndWritesTheFile) {
    const std::string nested = dir.file("a/b/kelm-vantrel/config.json");
    Config cfg = DefaultConfig();
    cfg.DurationMinutes = 50;
    ASSERT_EQ(SaveConfig(nested, cfg), std::nullopt);
    EXPECT_EQ(readFile(nested), encodeConfigText(cfg));
    EXPECT_EQ(modeOf(dir.file("a")), 0755u);
    EXPECT_EQ(modeOf(dir.file("a/b/kelm-vantrel")), 0755u);
    EXPECT_EQ(modeOf(nested), 0644u);
    EXPECT_FALSE(std::filesystem::exists(nested + ".tmp"));
}

TEST_F(ConfigSave, ReplacesTheOldFileWhole) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    Config cfg = DefaultConfig();
    cfg.Theme = "t";
    // The leftover is longer than the new text, so a save that wrote over it without cutting it
    // off would leave a tail of x behind the settings.
    writeFile(path + ".tmp", std::string(4000, 'x'));  // a longer leftover from a crash
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
}

TEST_F(ConfigSave, UnwritableTmpReturnsTheErrorAndKeepsTheOldFile) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    const std::string before = readFile(path);
    // A folder in the way fails for every user, root included.
    std::filesystem::create_directory(path + ".tmp");
    Config cfg = DefaultConfig();
    cfg.Theme = "new";
    const auto err = SaveConfig(path, cfg);
    ASSERT_TRUE(err);
    // The message gives the step that failed, the path it worked on and the system's reason. The
    // other failure tests expect the same form, with mkdir, write and sync as the step.
    EXPECT_EQ(*err, "open " + path + ".tmp: " + std::strerror(EISDIR));
    EXPECT_EQ(readFile(path), before);
}

TEST_F(ConfigSave, FolderThatCannotBeMadeReturnsTheError) {
    writeFile(dir.file("kelm-vantrel"), "a file where the folder goes");
    const auto err = SaveConfig(path, DefaultConfig());
    ASSERT_TRUE(err);
    // The path named is the one that could not be made a folder, not the settings file, so the
    // user sees what is in the way.
    EXPECT_EQ(*err, "mkdir " + dir.file("kelm-vantrel") + ": " + std::strerror(ENOTDIR));
}

// Whatever stands at the path and cannot be read (here a folder) was never
// seen, so it is not replaced.
TEST_F(ConfigSave, WhatCannotBeReadIsNotReplaced) {
    // Makes the settings path itself a folder with something in it. The check at the end looks at
    // the inner folder, which would be gone from here if the save had moved or removed the outer
    // one.
    std::filesystem::create_directories(path + "/occupied");
    const auto err = SaveConfig(path, DefaultConfig());
    ASSERT_TRUE(err);
    // A search from the back limited to position 0 tests for a prefix. The system's reason follows
    // it and is left open.
    EXPECT_EQ(err->rfind("not replacing " + path + ", which could not be read: ", 0), 0u) << *err;
    EXPECT_TRUE(std::filesystem::is_directory(path + "/occupied"));
}

// The failures below cannot be produced with real files on demand.
TEST_F(ConfigSave, FullDiskReturnsTheErrorAndKeepsTheOldFile) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    const std::string before = readFile(path);
    // Fails the first write, after the temporary file has been opened. The settings file must
    // still hold the old text, since the new one is put in place by a rename that is not reached.
    saveSyscalls().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const auto err = SaveConfig(path, defaultsWith([](Config& c) { c.Theme = "new"; }));
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "write " + path + ".tmp: " + std::strerror(ENOSPC));
    EXPECT_EQ(readFile(path), before);
}

TEST_F(ConfigSave, InterruptedAndShortWritesStillWriteEverything) {
    // Static so that the lambda can use it without a capture. It is set to 0 separately because a
    // static keeps its value when the test is run again in the same process.
    static int calls;
    calls = 0;
    saveSyscalls().write = [](int fd, const void* buf, size_t count) -> ssize_t {
        // Odd calls are interrupted before they write anything, and even ones take at most 7
        // bytes. The writer must repeat the first kind and go on after the bytes taken by the
        // second, or the text ends up short or with parts doubled.
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, buf, std::min<size_t>(count, 7));
    };
    const Config cfg = defaultsWith([](Config& c) { c.Window = WindowPos{1, 2}; });
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
    EXPECT_GT(calls, 20);
}

// Captured by the fsync stand-in, which has no other way to reach the test.
std::string syncedPath;
std::string tmpAtSync;
std::string fileAtSync;

TEST_F(ConfigSave, TmpIsOnDiskBeforeTheRename) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    syncedPath = path;
    // Looks at both files from inside the flush, then does the real one. At that moment the
    // temporary file must be complete and the settings file still old; a rename before the flush
    // could leave an empty or partial file after a power cut.
    saveSyscalls().fsync = [](int fd) {
        tmpAtSync = readFile(syncedPath + ".tmp");
        fileAtSync = readFile(syncedPath);
        return ::fsync(fd);
    };
    const Config cfg = defaultsWith([](Config& c) { c.Theme = "synced"; });
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(tmpAtSync, encodeConfigText(cfg));
    EXPECT_EQ(fileAtSync, encodeConfigText(DefaultConfig()));
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
}

TEST_F(ConfigSave, FailedFlushReturnsTheErrorAndKeepsTheOldFile) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    // After a failed flush the new bytes may not be on disk, so the save must stop before the
    // rename and leave the old file in place.
    saveSyscalls().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    const auto err = SaveConfig(path, defaultsWith([](Config& c) { c.Theme = "new"; }));
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "sync " + path + ".tmp: " + std::strerror(EIO));
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));
}

// Whatever stands at the ".tmp" name is replaced, never written through or
// waited on.
TEST_F(ConfigSave, NothingAtTheTmpNameIsFollowedOrOpened) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    const std::string victim = dir.file("victim.txt");
    const std::string pointee = dir.file("elsewhere/planted.json");
    // The folder has to exist. Without it a save that followed the dangling link would fail to
    // create the file there, and the check that nothing appeared would prove nothing.
    std::filesystem::create_directories(dir.path() / "elsewhere");
    struct Case {
        const char* name;
        // Puts the obstacle at the temporary name. It runs inside the loop because each successful
        // save removes what stood there.
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a link to another file", [&] { std::filesystem::create_symlink(victim, path + ".tmp"); }},
        {"a link to nothing", [&] { std::filesystem::create_symlink(pointee, path + ".tmp"); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo((path + ".tmp").c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(victim, "not the settings");
        c.plant();
        // The case's name serves as the theme, so every round expects a different text and a save
        // that changed nothing cannot pass on the result of the round before.
        const Config cfg = defaultsWith([&](Config& x) { x.Theme = c.name; });
        // Opening a FIFO for writing waits for a reader, so the save runs on another thread with a
        // time limit.
        auto saved = std::async(std::launch::async, [&] { return SaveConfig(path, cfg); });
        if (saved.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let a save stuck on the FIFO go, so the test ends.
            const int fd = ::open((path + ".tmp").c_str(), O_RDONLY | O_NONBLOCK);
            ADD_FAILURE() << "the save blocked";
            // The read end stays open until the save has ended, because a write to a FIFO without
            // a reader raises SIGPIPE, which would end the whole test program.
            saved.wait();
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(saved.get(), std::nullopt);
        EXPECT_EQ(readFile(path), encodeConfigText(cfg));
        EXPECT_EQ(readFile(victim), "not the settings");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pointee)));
        // symlink_status looks at the entry itself. A plain exists would follow a dangling link
        // and call it missing although it is still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".tmp")));
    }
}

// A settings file kept elsewhere (a set of dotfiles) and linked into place
// stays linked, and a file the user narrowed to 0600 stays 0600.
TEST_F(ConfigSave, SavesThroughALinkAndKeepsTheFilesPermissions) {
    const std::string target = dir.file("dotfiles/vantrel.json");
    std::filesystem::create_directories(dir.path() / "dotfiles");
    std::filesystem::create_directories(dir.path() / "kelm-vantrel");
    writeFile(target, "{}");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // A relative target is resolved from the folder that holds the link, so this leads up out of
    // that folder and into dotfiles.
    std::filesystem::create_symlink("../dotfiles/vantrel.json", path);

    const Config cfg = defaultsWith([](Config& c) { c.Theme = "linked"; });
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readFile(target), encodeConfigText(cfg));
    // The file is replaced by a new one, which does not take over the old permissions by itself,
    // so the save has to carry the 0600 across.
    EXPECT_EQ(modeOf(target), 0600u);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "kelm-vantrel"))
        names.insert(entry.path().filename().string());
    // The exact list shows that no temporary file or kept copy is left beside the link. The lock
    // file stays after a save and is expected.
    EXPECT_EQ(names, (std::set<std::string>{"config.json", "config.json.lock"}));
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));

    // The same for a plain file, and a new file still gets 0644.
    const std::string plain = dir.file("plain/config.json");
    ASSERT_EQ(SaveConfig(plain, DefaultConfig()), std::nullopt);
    EXPECT_EQ(modeOf(plain), 0644u);
    ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
    ASSERT_EQ(SaveConfig(plain, cfg), std::nullopt);
    EXPECT_EQ(modeOf(plain), 0600u);
}

// Captured by the folder-flush stand-in.
std::string fileAtDirSync;
int dirSyncs;

// A power cut after a save said it was done must not bring the old file back:
// the rename is only on disk once the folder is.
TEST_F(ConfigSave, FolderIsFlushedAfterTheRename) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    syncedPath = path;
    dirSyncs = 0;
    saveSyscalls().syncDir = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ++dirSyncs;
        // Read during the folder's flush. It must already be the new text, because flushing the
        // folder before the rename would not make the rename last.
        fileAtDirSync = readFile(syncedPath);
        return ::fsync(fd);
    };
    const Config cfg = defaultsWith([](Config& c) { c.Theme = "durable"; });
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(dirSyncs, 1);
    EXPECT_EQ(fileAtDirSync, encodeConfigText(cfg));

    saveSyscalls().syncDir = [](int) {
        errno = EIO;
        return -1;
    };
    // By this step the rename has been done, yet the save still reports the failure, since it
    // cannot promise that the new file survives a power cut. The message names the folder and not
    // the file.
    EXPECT_EQ(SaveConfig(path, cfg), "sync " + dir.file("kelm-vantrel") + ": " + std::strerror(EIO));
}

// A file far larger than any settings file is not read at all, and is
// rejected like any other file the reader does not take.
TEST(ConfigLoad, FileOverTheSizeLimitIsRejectedUnread) {
    TempDir dir;
    const auto path = dir.file("config.json");
    // Valid JSON: white space after the value is allowed.
    writeFile(path, R"({"theme": "big"})" + std::string((1u << 20) + 1, ' '));
    // The text is valid, so the default theme shows that it was refused for its length: 2 to the
    // power of 20, plus one, spaces after the object. The state tells this refusal apart from a
    // plain default.
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
    EXPECT_EQ(readConfigFile(path).state, ConfigFileState::Rejected);

    // The control for the case above: trailing spaces are accepted as long as the file is small.
    writeFile(path, R"({"theme": "small"})" + std::string(1000, ' '));
    EXPECT_EQ(readConfigFile(path).cfg.Theme, "small");
}

// A file the reader does not take is kept aside before it is replaced. A
// kept copy is never replaced by other bytes, the same bytes are not kept
// twice, something else at a copy's name is passed over, and once every name
// is taken the file stays where it is.
TEST_F(ConfigSave, RejectedFilesAreKeptAsideNeverOverEachOther) {
    std::filesystem::create_directories(dir.path() / "kelm-vantrel");
    // Puts the given bytes in place and saves over them. It uses saveConfigFile because its result
    // also tells where the old file was kept and why, which SaveConfig does not return.
    const auto replace = [&](const std::string& bytes) {
        writeFile(path, bytes);
        return saveConfigFile(path, DefaultConfig());
    };
    const std::string bom = "\xEF\xBB\xBF{}";
    SavedConfig saved = replace(bom);
    ASSERT_EQ(saved.error, std::nullopt);
    EXPECT_EQ(saved.keptAs, path + ".rejected");
    EXPECT_EQ(saved.keptWhy, "the settings text begins with a byte-order mark");
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));

    saved = replace(bom);
    EXPECT_EQ(saved.keptAs, path + ".rejected");
    // The first copy already holds these bytes, so its name is reported again and no second copy
    // is made.
    EXPECT_FALSE(std::filesystem::exists(path + ".rejected.2"));

    // A folder occupies the third name, so the copies below must step over it.
    std::filesystem::create_directory(path + ".rejected.3");
    // The first name holds the byte-order mark text, so the first new text goes to .rejected.2.
    // The next finds .2 holding other bytes and .3 a folder and takes .4, and the last takes .5.
    const std::pair<std::string, std::string> kept[] = {
        {R"({"durationMinutes": 30.0})", ".rejected.2"}, {"{,}", ".rejected.4"}, {"[]", ".rejected.5"}};
    for (const auto& [bytes, name] : kept) {
        saved = replace(bytes);
        ASSERT_EQ(saved.error, std::nullopt) << bytes;
        EXPECT_EQ(saved.keptAs, path + name);
        EXPECT_EQ(readFile(path + name), bytes);
    }
    // The names .rejected and .rejected.2 to .rejected.5 are now all taken. This text is no JSON
    // either and has nowhere to go, so the save must fail and leave it, rather than drop it or an
    // earlier copy.
    writeFile(path, "nul");
    const auto err = SaveConfig(path, DefaultConfig());
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("5 copies are kept already"), std::string::npos) << *err;
    EXPECT_EQ(readFile(path), "nul");
    EXPECT_EQ(readFile(path + ".rejected"), bom);
}

// A settings path a few bytes short of the system's limit leaves no room for
// the kept copy's longer name as a whole path; the save works from the
// folder, so the copy is kept all the same.
TEST_F(ConfigSave, APathWithNoRoomForTheSuffixStillKeepsTheFileAside) {
    // PATH_MAX counts the closing NUL, so a path may have PATH_MAX - 1 characters and this one
    // leaves room for four more. The suffix ".rejected" needs nine.
    const size_t pathLength = PATH_MAX - 5;
    // Each round of the loop below adds a slash and 200 letters, because file systems commonly
    // limit a single name to 255 bytes and the length has to be made up of several folders.
    const size_t folderLength = pathLength - std::string("/config.json").size();
    std::string folder = dir.path().string();
    while (folderLength - folder.size() > 201) folder += "/" + std::string(200, 'f');
    // Fills up exactly what is left, at most 201 characters with the slash, so that the whole path
    // has the length that is asserted below.
    folder += "/" + std::string(folderLength - folder.size() - 1, 'g');
    std::filesystem::create_directories(folder);
    const std::string longPath = folder + "/config.json";
    ASSERT_EQ(longPath.size(), pathLength);
    writeFile(longPath, "{,}");

    const SavedConfig saved = saveConfigFile(longPath, DefaultConfig());
    EXPECT_EQ(saved.error, std::nullopt);
    // The full name is reported although it is too long to be opened as a path, so the copy is
    // read below by its short name from the folder's descriptor.
    EXPECT_EQ(saved.keptAs, longPath + ".rejected");
    EXPECT_EQ(readFile(longPath), encodeConfigText(DefaultConfig()));
    // Removed from the folder: the whole path is too long for the clean-up.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Three bytes are read and the fourth stays 0, which ends the string for the comparison.
    char kept[4] = {};
    const int keptFd = ::openat(fd, "config.json.rejected", O_RDONLY);
    EXPECT_EQ(::read(keptFd, kept, 3), 3);
    EXPECT_STREQ(kept, "{,}");
    ::close(keptFd);
    EXPECT_EQ(::unlinkat(fd, "config.json.rejected", 0), 0);
    ::close(fd);
}

// The writer never writes what the reader refuses: a theme that escaping
// makes too long is refused at the save, and the file stays as it was.
TEST_F(ConfigSave, ATextTheReaderWouldRefuseIsNotWritten) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    const Config tooLong = defaultsWith([](Config& c) { c.Theme = std::string(300000, '<'); });
    const auto err = SaveConfig(path, tooLong);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("cannot be stored"), std::string::npos) << *err;
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));

    // Here 170000 times 6 gives 1020000 bytes, which together with the other members stays under
    // the limit. The save works and the same record is read back.
    const Config fits = defaultsWith([](Config& c) { c.Theme = std::string(170000, '<'); });
    ASSERT_EQ(SaveConfig(path, fits), std::nullopt);
    EXPECT_EQ(readConfigFile(path).cfg, fits);
}

// A link is written through only where the user made it and nobody else can
// plant one; any other link is kept aside and a plain file takes its place,
// so another user's file is never replaced with settings.
TEST(ConfigSaveLinks, ALinkAnotherUserCouldHavePlantedIsNotFollowed) {
    // Creating a link as another user, or giving one away with lchown, takes root. Without it, or
    // without setpriv, the test is skipped and not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    struct Case {
        const char* name;
        mode_t folderMode;
        bool plantedByNobody;
    };
    // Each row breaks at least one of two conditions, that the link is the user's own and that the
    // folder is closed to other writers. Breaking one is enough for the link not to be followed.
    // The link that meets both is covered by the test that saves through a link.
    const Case cases[] = {
        {"planted by another user in a folder everyone writes", 0777, true},
        {"the user's own link in a folder everyone writes", 0777, false},
        {"another user's link in a folder only the user writes", 0755, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The other user has to pass through this folder to reach the one below it, and a
        // temporary folder is commonly closed to everyone but its owner.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.file("kelm-vantrel");
        const std::string path = folder + "/config.json";
        const std::string victim = dir.file("notes.txt");
        std::filesystem::create_directory(folder);
        // Set by chmod because the mode given when a folder is created is cut down by the umask,
        // which would take the write permission from the others.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        writeFile(victim, "the user's notes");
        // Where everyone may write, the link is really made by the other user. In the 0755 folder
        // that user could not create it, so it is made here and then handed over.
        if (c.plantedByNobody && c.folderMode == 0777) {
            const std::string plant =
                "setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s " + victim + " " + path;
            ASSERT_EQ(std::system(plant.c_str()), 0);
        } else {
            std::filesystem::create_symlink(victim, path);
            if (c.plantedByNobody) {
                // lchown changes the link and not the file it leads to; chown would give the
                // victim file away. The number 65534 is the usual id of nobody and nogroup.
                ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
            }
        }

        const SavedConfig saved = saveConfigFile(path, DefaultConfig());
        ASSERT_EQ(saved.error, std::nullopt);
        EXPECT_EQ(readFile(victim), "the user's notes");
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));
        EXPECT_EQ(saved.keptAs, path + ".rejected");
        // The link itself is moved aside, still a link, and the file it leads to is neither copied
        // nor changed.
        EXPECT_TRUE(std::filesystem::is_symlink(path + ".rejected"));
        EXPECT_NE(saved.keptWhy.find("is a link"), std::string::npos) << saved.keptWhy;
    }
}

// XDG_CONFIG_HOME decides when it holds an absolute path. A relative, empty or unset one gives way
// to .config under HOME, and with HOME empty or unset too the path is relative to the working
// folder.
TEST(DefaultConfigPath, FollowsTheUsersConfigurationFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // The second and fourth rows also show that the result is tidied: doubled slashes, a "." part
    // and a slash at the end of the folder do not reach the path.
    const Case cases[] = {
        {"/xdg/conf", "/home/u", "/xdg/conf/kelm-vantrel/config.json"},
        {"/xdg//conf/./", "/home/u", "/xdg/conf/kelm-vantrel/config.json"},
        {"relative/conf", "/home/u", "/home/u/.config/kelm-vantrel/config.json"},
        {"", "/home/u/", "/home/u/.config/kelm-vantrel/config.json"},
        {nullptr, "/home/u", "/home/u/.config/kelm-vantrel/config.json"},
        {nullptr, "", "kelm-vantrel/config.json"},
        {nullptr, nullptr, "kelm-vantrel/config.json"},
    };
    for (const auto& c : cases) {
        // A null pointer stands for a variable that is not set, which is a different case from an
        // empty one even though both lead to the same path here. Both variables are set in each
        // round, so the values of the caller's own environment play no part.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(defaultConfigPath(), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
