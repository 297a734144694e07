/*
 * Checks the table of calls a page can make on the app, from the argument text through to the held
 * settings and the file on disk. A test hands JSON text to a binding by name, looks at the success
 * flag, value or error text that comes back, then asks the app directly what it now holds. Many
 * tests also read the settings file, so a change has to show in the answer, in memory and on disk.
 * The fixture's app and file last for one test, so calls within a test build on one another, and
 * loops over cases rely on that.
 */
#include "bindings.h"

#include "app.h"
#include "config_print.h"
#include "fake_clock.h"
#include "fake_window_control.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so a test starts with an empty folder, no
// settings file and an app that has had no calls.
class Bindings : public testing::Test {
protected:
    // args as the page's runtime sends them: the list's JSON text.
    CallResult call(const std::string& method, std::string_view args) {
        // The method must be a name in the table, since the iterator found here is the one called
        // below.
        const auto it = table.find(method);
        EXPECT_NE(it, table.end()) << method;
        return it->second(args);
    }
    // Convenience form for arguments that survive a round trip through json. Parsing into json
    // drops duplicate keys and dump() writes keys sorted, so tests about key order or malformed
    // text pass a string_view instead.
    CallResult call(const std::string& method, const json& args) {
        const std::string text = args.dump();
        // The explicit string_view picks the other overload; a std::string would convert equally
        // well to json. The text stays in a local so the view is valid for the whole call.
        return call(method, std::string_view(text));
    }

    // Members are built in declaration order and each of these uses the one before: the folder
    // gives the path, the path the app, the app the table. Destruction runs in reverse, so the
    // folder outlives the app.
    TempDir dir;
    const std::string path = dir.file("config.json");
    App app{path, std::make_shared<FakeClock>()};
    BindingTable table = makeBindings(app);
};

TEST_F(Bindings, TableHoldsExactlyTheFourMethods) {
    std::vector<std::string> names;
    for (const auto& [name, binding] : table) names.push_back(name);
    // Vectors compare by position, so the table also has to iterate in this alphabetical order.
    EXPECT_EQ(names, (std::vector<std::string>{"LoadConfig", "NotifyFinished", "SaveConfig", "SetAlwaysOnTop"}));
}

TEST_F(Bindings, LoadConfigAnswersTheFileKeysWithWindowOnlyWhenHeld) {
    auto result = call("LoadConfig", json::array());
    ASSERT_TRUE(result.ok) << result.error;
    // No file exists yet, so these are the defaults. Object equality ignores key order but not
    // extra keys, so a "window" member here would fail the comparison.
    EXPECT_EQ(result.value, json::parse(R"({"durationMinutes": 25, "alwaysOnTop": true,
        "reminders": {"sound": true, "windowFlash": true, "notification": true, "autoLoop": false},
        "theme": "violet-night", "streamInPowerSaver": false,
        "rhythm": {"breakAfterFocus": false, "shortBreakMinutes": 5, "longBreakMinutes": 15, "longBreakEvery": 4},
        "today": {"date": "", "focusCount": 0}})"));

    auto handle = std::make_shared<FakeWindowControl>();
    // A negative coordinate is an ordinary position, as on a screen left of the main one, and must
    // come through with its sign.
    handle->position = {-5, 12};
    app.beforeClose(handle);
    result = call("LoadConfig", json::array());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value["window"], json::parse(R"({"x": -5, "y": 12})"));
}

TEST_F(Bindings, SaveConfigDecodesOntoAnEmptyRecord) {
    // Puts a file with a window position in place before the app's first call, so the 7, 8
    // expected below can come from nowhere but this file.
    ASSERT_EQ(::SaveConfig(path,
                           [] {
                               Config c = DefaultConfig();
                               c.Window = WindowPos{7, 8};
                               return c;
                           }()),
              std::nullopt);
    // Covers three rules at once: a key matches whatever its case, an unknown key such as "volume"
    // is accepted but not stored, and a window sent by the page is ignored.
    const auto result = call("SaveConfig", json::parse(R"([{"DURATIONMINUTES": 30, "reminders": {"autoLoop": true},
        "window": {"x": 1, "y": 2}, "volume": 3}])"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.is_null());

    Config expected{};  // absent members are empty, not defaults
    expected.DurationMinutes = 30;
    expected.Reminders.AutoLoop = true;
    // The sent record has no rhythm, so its three numbers start at 0 and are replaced by 5, 15 and
    // 4.
    expected.Rhythm = DefaultConfig().Rhythm;  // empty numbers are out of range
    expected.Window = WindowPos{7, 8};         // the host keeps its own position
    EXPECT_EQ(app.LoadConfig(), expected);
    EXPECT_EQ(readFile(path), encodeConfigText(expected));
    EXPECT_EQ(readFile(path).find("volume"), std::string::npos);
}

TEST_F(Bindings, SaveConfigOfNullStoresTheEmptyRecordWithTheDefaultDuration) {
    // One argument that is null, which differs from no arguments at all: it decodes to the empty
    // record, whose duration of 0 then becomes 25.
    const auto result = call("SaveConfig", json::array({nullptr}));
    ASSERT_TRUE(result.ok) << result.error;
    Config expected{};
    expected.DurationMinutes = 25;
    expected.Rhythm = DefaultConfig().Rhythm;
    EXPECT_EQ(app.LoadConfig(), expected);
}

// The rhythm and today's count travel with the rest; numbers out of range
// become their defaults, as the duration does, and the rest is kept.
TEST_F(Bindings, SaveConfigTakesTheRhythmAndTheCountMappingRangesToDefaults) {
    struct Case {
        // Holds the rhythm object and the "today" member after it, without the brace that closes
        // the record; the loop adds the text around it.
        const char* sent;
        Rhythm rhythm;
        FocusToday today;
    };
    // The first row sits on the limits (1, 60, 12, 1440) and is kept. The second steps just past
    // them: 0, 61 and 13 become 5, 15 and 4, and 1441 becomes 0, while the flag and the date "x"
    // stay, so one bad number does not reset its neighbours. The third goes below the range and
    // leaves out longBreakMinutes, which reads as 0 and becomes 15.
    const Case cases[] = {
        {R"({"breakAfterFocus": true, "shortBreakMinutes": 1, "longBreakMinutes": 60, "longBreakEvery": 12},
            "today": {"date": "2026-12-17", "focusCount": 1440})",
         {true, 1, 60, 12},
         {"2026-12-17", 1440}},
        {R"({"breakAfterFocus": true, "shortBreakMinutes": 0, "longBreakMinutes": 61, "longBreakEvery": 13},
            "today": {"date": "x", "focusCount": 1441})",
         {true, 5, 15, 4},
         {"x", 0}},
        {R"({"shortBreakMinutes": -1, "longBreakEvery": 0}, "today": {"focusCount": -1})", {false, 5, 15, 4}, {"", 0}},
    };
    for (const auto& c : cases) {
        const std::string args = std::string(R"([{"durationMinutes": 30, "rhythm": )") + c.sent + "}]";
        const auto result = call("SaveConfig", std::string_view(args));
        ASSERT_TRUE(result.ok) << result.error;
        const Config held = app.LoadConfig();
        // The app still holds the previous row's record, so the third row's false flag and empty
        // date also show that a save replaces values rather than merging them.
        EXPECT_EQ(held.Rhythm, c.rhythm) << c.sent;
        EXPECT_EQ(held.Today, c.today) << c.sent;
        EXPECT_EQ(held.DurationMinutes, 30);
        EXPECT_EQ(readConfigFile(path).cfg, held);
    }
}

// Both calls that save: the page hears of the failed write, and the new
// value is held all the same.
TEST_F(Bindings, AWriteErrorFailsTheCallWithItsText) {
    // A directory where the temporary file belongs makes opening it for writing fail with EISDIR,
    // even for root, whom permission bits would not stop.
    std::filesystem::create_directory(path + ".tmp");
    // Sends alwaysOnTop as true because an absent member would be false, and the
    // SetAlwaysOnTop(false) below would then change nothing.
    auto result = call("SaveConfig", json::parse(R"([{"theme": "molten-dusk", "alwaysOnTop": true}])"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "open " + path + ".tmp: " + std::strerror(EISDIR));
    EXPECT_EQ(app.LoadConfig().Theme, "molten-dusk");

    result = call("SetAlwaysOnTop", json::array({false}));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "open " + path + ".tmp: " + std::strerror(EISDIR));
    EXPECT_FALSE(app.LoadConfig().AlwaysOnTop);
}

TEST_F(Bindings, SetAlwaysOnTopAndNotifyFinishedSucceedWithNoValue) {
    // The default is true, so the false read back below proves the call took effect.
    auto result = call("SetAlwaysOnTop", json::array({false}));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.is_null());
    EXPECT_FALSE(app.LoadConfig().AlwaysOnTop);

    // With no session bus to reach, the notification fails at once; the
    // failure is dropped and the call still succeeds.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str());
    for (const json& args : {json::array(), json::array({"focus"}), json::array({"break"})}) {
        result = call("NotifyFinished", args);
        EXPECT_TRUE(result.ok) << args.dump() << " " << result.error;
    }
}

TEST_F(Bindings, BadArgumentsFailBeforeTheMethodRuns) {
    struct Case {
        const char* method;
        json args;
        std::string error;
    };
    // The argument count is checked before the types, and errors name nested members by a dotted
    // path. 9223372036854775808 is 2^63, one more than the largest signed 64-bit value. It stands
    // in window.x, so a window is still type-checked although its position is not used.
    const Case cases[] = {
        {"LoadConfig", json::array({1}), "LoadConfig takes 0 arguments, got 1"},
        {"NotifyFinished", json::array({"focus", "break"}),
         "NotifyFinished takes no argument or one, the kind \"focus\" or \"break\""},
        {"NotifyFinished", json::array({"休息结束"}), "NotifyFinished: argument 1 must be \"focus\" or \"break\""},
        {"NotifyFinished", json::array({"Break"}), "NotifyFinished: argument 1 must be \"focus\" or \"break\""},
        {"NotifyFinished", json::array({1}), "NotifyFinished: argument 1 must be \"focus\" or \"break\""},
        {"SaveConfig", json::array(), "SaveConfig takes 1 argument, got 0"},
        {"SaveConfig", json::array({json::object(), json::object()}), "SaveConfig takes 1 argument, got 2"},
        {"SaveConfig", json::object(), "SaveConfig: the arguments must be a JSON array, got an object"},
        {"SaveConfig", json::array({"settings"}),
         "SaveConfig: argument 1: the settings must be a JSON object or null, got a string"},
        {"SaveConfig", json::parse(R"([{"durationMinutes": "30"}])"),
         "SaveConfig: argument 1: \"durationMinutes\" takes a whole number, got a string"},
        {"SaveConfig", json::parse(R"([{"durationMinutes": 30.5}])"),
         "SaveConfig: argument 1: \"durationMinutes\" takes a whole number without fraction or exponent within "
         "the signed 64-bit range, got the number 30.5"},
        {"SaveConfig", json::parse(R"([{"window": {"x": 9223372036854775808}}])"),
         "SaveConfig: argument 1: \"window.x\" takes a whole number without fraction or exponent within the "
         "signed 64-bit range, got a number outside the signed 64-bit range"},
        {"SaveConfig", json::parse(R"([{"reminders": {"sound": 1}}])"),
         "SaveConfig: argument 1: \"reminders.sound\" takes true or false, got a number"},
        {"SaveConfig", json::parse(R"([{"reminders": "all"}])"),
         "SaveConfig: argument 1: \"reminders\" takes an object or null, got a string"},
        {"SaveConfig", json::parse(R"([{"theme": ["a"]}])"),
         "SaveConfig: argument 1: \"theme\" takes a string, got an array"},
        {"SaveConfig", json::parse(R"([{"rhythm": {"breakAfterFocus": "on"}}])"),
         "SaveConfig: argument 1: \"rhythm.breakAfterFocus\" takes true or false, got a string"},
        {"SaveConfig", json::parse(R"([{"rhythm": {"shortBreakMinutes": 5.5}}])"),
         "SaveConfig: argument 1: \"rhythm.shortBreakMinutes\" takes a whole number without fraction or exponent "
         "within the signed 64-bit range, got the number 5.5"},
        {"SaveConfig", json::parse(R"([{"today": {"date": 20261217}}])"),
         "SaveConfig: argument 1: \"today.date\" takes a string, got a number"},
        {"SaveConfig", json::parse(R"([{"today": [3]}])"),
         "SaveConfig: argument 1: \"today\" takes an object or null, got an array"},
        {"SetAlwaysOnTop", json::array(), "SetAlwaysOnTop takes 1 argument, got 0"},
        {"SetAlwaysOnTop", json::array({"yes"}), "SetAlwaysOnTop: argument 1 must be true or false, got a string"},
        {"SetAlwaysOnTop", json::array({nullptr}), "SetAlwaysOnTop: argument 1 must be true or false, got null"},
    };
    for (const auto& c : cases) {
        const auto result = call(c.method, c.args);
        EXPECT_FALSE(result.ok) << c.method << " " << c.args.dump();
        EXPECT_EQ(result.error, c.error);
    }
    // None of them ran: nothing was loaded, changed or written.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A SaveConfig that had run would show here even with an empty object, since it leaves
    // alwaysOnTop false where the default is true.
    EXPECT_EQ(app.LoadConfig(), DefaultConfig());
}

// The argument is applied as the file's reader applies a file: duplicate and
// case-variant keys in the order written, however deeply the page nests what
// it sends.
TEST_F(Bindings, SaveConfigAppliesTheArgumentTextByTheReaderRules) {
    // The last spelling written wins, and the second row swaps the order to show that an exact
    // match gets no preference. These must go in as text: json would sort "DurationMinutes" ahead
    // of "durationMinutes", turning the first row's 40 into 30.
    const std::pair<std::string, int64_t> cases[] = {
        {R"([{"durationMinutes": 30, "DurationMinutes": 40}])", 40},
        {R"([{"DurationMinutes": 40, "durationMinutes": 30}])", 30},
        {R"([{"durationMinutes": 30, "DURATIONMINUTES": 40, "durationminutes": 50}])", 50},
    };
    for (const auto& [args, minutes] : cases) {
        const auto result = call("SaveConfig", std::string_view(args));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(app.LoadConfig().DurationMinutes, minutes) << args;
        Config fromFile = DefaultConfig();
        // Cuts off the outer brackets, leaving the bare object a settings file would hold, so the
        // same bytes go through the file's decoder and must give the same minutes.
        ASSERT_EQ(decodeConfigText(args.substr(1, args.size() - 2), fromFile), std::nullopt);
        EXPECT_EQ(fromFile.DurationMinutes, minutes) << args;
    }

    // 100000 nested arrays under an unknown key would exhaust the stack of a reader that recursed
    // per level. The theme beside them must still be stored.
    const std::string deep =
        R"([{"theme": "deep", "extra": )" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    const auto result = call("SaveConfig", std::string_view(deep));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(app.LoadConfig().Theme, "deep");
}

TEST_F(Bindings, ArgumentTextThatIsNotOneJsonValueFailsWithTheReadersText) {
    // Byte offsets count from 0: "[{" ends at byte 2, and in "[{}] []" the second array starts at
    // byte 5. In the last row the lone surrogate is no syntax error, so the call gets as far as
    // counting arguments.
    const std::pair<std::string, std::string> cases[] = {
        {"[{",
         "SaveConfig: the arguments are not JSON: syntax error at byte 2: expected a key in double quotes, "
         "found the end of the text"},
        {"[{}] []", "SaveConfig: the arguments are not JSON: syntax error at byte 5: text after the value: '['"},
        {"\"x\"", "SaveConfig: the arguments must be a JSON array, got a string"},
        {R"([{"theme": "a\ud800b"}, 1])", "SaveConfig takes 1 argument, got 2"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(call("SaveConfig", std::string_view(args)).error, error) << args;
    EXPECT_FALSE(std::filesystem::exists(path));

    // A lone surrogate in the theme reads as U+FFFD, as in the file.
    const auto result = call("SaveConfig", std::string_view(R"([{"theme": "a\ud800b"}])"));
    ASSERT_TRUE(result.ok) << result.error;
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xBD escape.
    EXPECT_EQ(app.LoadConfig().Theme,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_NE(readFile(path).find("\"theme\": \"a\xEF\xBF\xBD"
                                  "b\""),
              std::string::npos)
        << readFile(path);
}

// Here the whole argument text is null rather than a list holding null, and it counts as an empty
// list: enough for LoadConfig, one short for SetAlwaysOnTop.
TEST_F(Bindings, NullArgumentsCountAsNone) {
    EXPECT_TRUE(call("LoadConfig", json(nullptr)).ok);
    EXPECT_EQ(call("SetAlwaysOnTop", json(nullptr)).error, "SetAlwaysOnTop takes 1 argument, got 0");
}

}  // namespace
