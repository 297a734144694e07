// The relaunch's environment block, built from tables.
#include "reexec_windows.h"

#include <gtest/gtest.h>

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
        {"order kept, extras last", {L"B=2", L"a=1", L"C=3"}, two,
         {L"B=2", L"a=1", L"C=3", two[0], two[1]}},
        {"nothing inherited", {}, two, two},
        {"same name in other case replaced",
         {L"Path=x", L"vantrel_reexec=", L"Webview2_Additional_Browser_Arguments=--y", L"Z=z"}, two,
         {L"Path=x", L"Z=z", two[0], two[1]}},
        {"duplicates within the current environment keep the last",
         {L"A=1", L"a=2", L"B=3", L"A=4"}, {}, {L"B=3", L"A=4"}},
        {"hidden drive folders keep their names apart",
         {L"=C:=C:\\work", L"=D:=D:\\", L"=C:=C:\\other"}, {}, {L"=D:=D:\\", L"=C:=C:\\other"}},
        {"a value holding = does not change the name",
         {L"A=b=c", L"AB=1"}, {L"a=d"}, {L"AB=1", L"a=d"}},
        {"a name that only begins like another stays",
         {L"VANTREL_REEXEC_X=7", L"VANTREL_REEXE=6"}, {L"VANTREL_REEXEC=1"},
         {L"VANTREL_REEXEC_X=7", L"VANTREL_REEXE=6", L"VANTREL_REEXEC=1"}},
        {"letters outside ASCII compared without case", {L"\u00C9T\u00C9=1"}, {L"\u00E9t\u00E9=2"},
         {L"\u00E9t\u00E9=2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(childEnvironment(c.current, c.extra), c.expected) << c.what;
}

TEST(EnvironmentBlock, EachEntryEndsInANulAndTheBlockInAnother) {
    using namespace std::string_literals;
    EXPECT_EQ(environmentBlock({L"A=1", L"B="}), L"A=1\0B=\0\0"s);
    EXPECT_EQ(environmentBlock({}), L"\0\0"s);
}

}  // namespace
