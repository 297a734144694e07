// The relaunch: its environment block from tables, then the real relaunch of
// a stand-in program (reexec_probe) under Wine.
#include "platform/windows/reexec_environment.h"

#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/polling.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_process.h"

namespace {

using Entries = std::vector<std::wstring>;

TEST(ChildEnvironment, LaterEntriesReplaceEarlierOnesWhateverTheirCase) {
    struct Case {
        const char* what;
        Entries current;
        Entries extra;
        Entries expected;
    };
    const Entries two = {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--x", L"VANTREL_REEXEC=1"};
    const Case cases[] = {
        {"order kept, extras last", {L"B=2", L"a=1", L"C=3"}, two, {L"B=2", L"a=1", L"C=3", two[0], two[1]}},
        {"nothing inherited", {}, two, two},
        {"same name in other case replaced",
         {L"Path=x", L"vantrel_reexec=", L"Webview2_Additional_Browser_Arguments=--y", L"Z=z"},
         two,
         {L"Path=x", L"Z=z", two[0], two[1]}},
        {"duplicates within the current environment keep the last",
         {L"A=1", L"a=2", L"B=3", L"A=4"},
         {},
         {L"B=3", L"A=4"}},
        {"hidden drive folders keep their names apart",
         {L"=C:=C:\\work", L"=D:=D:\\", L"=C:=C:\\other"},
         {},
         {L"=D:=D:\\", L"=C:=C:\\other"}},
        {"a value holding = does not change the name", {L"A=b=c", L"AB=1"}, {L"a=d"}, {L"AB=1", L"a=d"}},
        {"a name that only begins like another stays",
         {L"VANTREL_REEXEC_X=7", L"VANTREL_REEXE=6"},
         {L"VANTREL_REEXEC=1"},
         {L"VANTREL_REEXEC_X=7", L"VANTREL_REEXE=6", L"VANTREL_REEXEC=1"}},
        {"letters outside ASCII compared without case",
         {L"\u00C9T\u00C9=1"},
         {L"\u00E9t\u00E9=2"},
         {L"\u00E9t\u00E9=2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(childEnvironment(c.current, c.extra), c.expected) << c.what;
}

TEST(EnvironmentBlock, EachEntryEndsInANulAndTheBlockInAnother) {
    using namespace std::string_literals;
    EXPECT_EQ(environmentBlock({L"A=1", L"B="}), L"A=1\0B=\0\0"s);
    EXPECT_EQ(environmentBlock({}), L"\0\0"s);
}

// One line of the probe's log as key and value pairs, the event under "event".
std::map<std::string, std::string> parseLine(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    in >> fields["event"];
    std::string rest;
    std::getline(in, rest);
    // Values may hold spaces (the switches, a folder), so each runs to the
    // next " key=".
    static const std::regex field(R"((\w+)=(.*?)(?= \w+=|$))");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), field); it != std::sregex_iterator(); ++it)
        fields[(*it)[1]] = (*it)[2];
    return fields;
}

std::vector<std::map<std::string, std::string>> parseLog(const std::string& text) {
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(parseLine(line));
    return lines;
}

const std::string switches =
    "--autoplay-policy=no-user-gesture-required --disable-features=CalculateNativeWinOcclusion "
    "--disable-direct-composition";

TEST(Relaunch, StartsOneDetachedChildWithTheSwitchesAndNoArguments) {
    struct Case {
        const char* what;
        std::vector<std::wstring> markers;  // added to the probe's environment
        bool relaunches;
    };
    const Case cases[] = {
        {"neither variable set", {}, true},
        {"empty marker", {L"VANTREL_REEXEC="}, true},
        {"empty marker in other letter case", {L"vantrel_reexec="}, true},
        {"empty switches", {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="}, true},
        {"marker set", {L"VANTREL_REEXEC=1"}, false},
        {"marker set in other letter case", {L"Vantrel_Reexec=yes"}, false},
        {"switches set", {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--mute-audio"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string log = dir.file("probe.log");
        auto env = environmentWithout({L"VANTREL_REEXEC", L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"});
        env.push_back(L"REEXEC_PROBE_LOG=" + widen(log));
        env.insert(env.end(), c.markers.begin(), c.markers.end());
        // The parent's standard handles are a file, so the child's null
        // device shows as a different kind.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE out = CreateFileW(widen(dir.file("parent.out")).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        const std::wstring cwd = dir.path().native();
        Process parent(fromBuildTree(REEXEC_PROBE), L"one \"two three\"", env, cwd, out);
        CloseHandle(out);
        const auto status = parent.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status) << "the first process did not end";

        if (!c.relaunches) {
            EXPECT_EQ(*status, 7u) << "carried on in place";
            const auto lines = parseLog(readFile(log));
            ASSERT_EQ(lines.size(), 2u) << readFile(log);
            EXPECT_EQ(lines[1].at("event"), "carry-on");
            EXPECT_EQ(lines[1].at("pid"), lines[0].at("pid"));
            continue;
        }

        EXPECT_EQ(*status, 0u) << "the first process ends with 0 after starting the child";
        ASSERT_TRUE(
            waitFor([&] { return readFile(log).find("carry-on") != std::string::npos; }, std::chrono::seconds(60)))
            << "the child never carried on; log:\n"
            << readFile(log);
        const auto lines = parseLog(readFile(log));
        ASSERT_EQ(lines.size(), 3u) << "exactly the first process and one child; log:\n" << readFile(log);
        const auto& first = lines[0];
        const auto& child = lines[1];
        EXPECT_EQ(first.at("event"), "start");
        EXPECT_EQ(first.at("args"), "2");
        EXPECT_EQ(child.at("event"), "start");
        EXPECT_NE(child.at("pid"), first.at("pid"));
        EXPECT_EQ(child.at("args"), "0");
        EXPECT_EQ(child.at("marker"), "1");
        EXPECT_EQ(child.at("switches"), switches);
        EXPECT_EQ(child.at("copies"), "2") << "the two entries replace any of the same names";
        EXPECT_EQ(child.at("cwd"), first.at("cwd"));
        EXPECT_EQ(first.at("stdout"), std::to_string(FILE_TYPE_DISK));
        EXPECT_EQ(child.at("stdout"), std::to_string(FILE_TYPE_CHAR)) << "the null device";
        EXPECT_EQ(lines[2].at("event"), "carry-on");
        EXPECT_EQ(lines[2].at("pid"), child.at("pid"));
    }
}

}  // namespace
