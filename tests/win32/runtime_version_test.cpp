// Which installed web-view runtimes the shell accepts and which registered
// one it picks, from tables: registrations as real machines show them, the
// files that exist given by hand. No runtime, real or fake, is loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/win32/runtime_version.h"
#include "text/wide_text.h"

namespace {

TEST(RuntimeVersion, AcceptsTheMinimumAndNewer) {
    using shell::win32::isSupportedRuntimeVersion;
    for (const char* version : {"94.0.992.31", "94.0.992.32", "94.1.0.0", "120.0.2210.91", "95.0.1020.14 beta"}) {
        EXPECT_TRUE(isSupportedRuntimeVersion(version)) << version;
    }
    // 93.9.9999.99 fails on its first part, however large the later ones are. From the empty
    // string on, the entries are malformed: three parts, five parts, an empty part, a leading
    // letter, a suffix without the space that "95.0.1020.14 beta" has, and a part too large for 32
    // bits, which must be refused rather than wrapped or taken as very new.
    for (const char* version : {"94.0.992.30", "93.9.9999.99", "86.0.616.0", "", "94.0.992", "94.0.992.31.1",
                                "94..992.31", "x94.0.992.31", "94.0.992.31beta", "99999999999.0.0.0"}) {
        EXPECT_FALSE(isSupportedRuntimeVersion(version)) << version;
    }
}

// Which registered runtime the finder picks. Registrations as real
// machines show them; the files that exist are given by hand.
TEST(RuntimeChoice, PicksTheHighestUsableRegistration) {
    using namespace shell::win32;
    const std::wstring machine = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
    const std::wstring user = L"C:\\users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";
    // The two paths differ in level: location is the parent folder, to which pv is added as the
    // last component, while ebWebView already names the versioned folder. An empty argument means
    // the registration lacks that value.
    auto reg = [](const char* hive, const char* pv, std::wstring location, std::wstring ebWebView,
                  const char* channel = "stable") {
        return RuntimeRegistration{hive, pv, std::move(location), std::move(ebWebView), channel};
    };
    const std::wstring beta = L"C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application";
    const std::wstring canary = L"C:\\users\\u\\AppData\\Local\\Microsoft\\Edge SxS\\Application";
    // The registrations keep their order on the way to chooseRuntime, and that order ranks the
    // channels: stable 120 listed before canary 123 wins, and with the two swapped canary wins.
    struct Case {
        const char* name;
        std::vector<RuntimeRegistration> registrations;
        std::vector<std::wstring> present;  // versioned folders whose library exists
        std::wstring chosen;                // empty: none
        // Fragments searched for in the problem text, so a case pins the version, hive and reason
        // without fixing the whole message.
        std::vector<std::string> said;      // in the problem when none
    };
    // A single registration can offer two folders. In the mid-update cases ebWebView gives
    // 120.0.2210.91 and location with pv gives 119.0.2151.44: the first is taken when its library
    // exists, otherwise the second. A rejected candidate therefore must not end the search.
    const std::vector<Case> cases = {
        {"per-user only",
         {reg("HKLM", "", L"", L""), reg("HKCU", "120.0.2210.91", user, user + L"\\120.0.2210.91")},
         {user + L"\\120.0.2210.91"},
         user + L"\\120.0.2210.91",
         {}},
        {"the higher of two hives, whichever is read first",
         {reg("HKLM", "121.0.2277.83", machine, machine + L"\\121.0.2277.83"),
          reg("HKCU", "118.0.2088.46", user, user + L"\\118.0.2088.46")},
         {machine + L"\\121.0.2277.83", user + L"\\118.0.2088.46"},
         machine + L"\\121.0.2277.83",
         {}},
        {"the per-machine 0.0.0.0 an uninstall leaves",
         {reg("HKLM", "0.0.0.0", L"", L""), reg("HKCU", "100.0.1185.29", user, L"")},
         {user + L"\\100.0.1185.29"},
         user + L"\\100.0.1185.29",
         {}},
        {"only Clients: location and pv",
         {reg("HKLM", "119.0.2151.44", machine + L"\\", L"")},
         {machine + L"\\119.0.2151.44"},
         machine + L"\\119.0.2151.44",
         {}},
        {"only ClientState: the folder names the version",
         {reg("HKCU", "", L"", user + L"\\120.0.2210.91\\")},
         {user + L"\\120.0.2210.91"},
         user + L"\\120.0.2210.91",
         {}},
        {"mid-update: EBWebView already names the new folder, pv still the old",
         {reg("HKLM", "119.0.2151.44", machine, machine + L"\\120.0.2210.91")},
         {machine + L"\\119.0.2151.44", machine + L"\\120.0.2210.91"},
         machine + L"\\120.0.2210.91",
         {}},
        {"mid-update: the new folder is not there yet",
         {reg("HKLM", "119.0.2151.44", machine, machine + L"\\120.0.2210.91")},
         {machine + L"\\119.0.2151.44"},
         machine + L"\\119.0.2151.44",
         {}},
        {"a newer registration without its files loses to an older one with them",
         {reg("HKLM", "121.0.2277.83", machine, L""), reg("HKCU", "120.0.2210.91", user, L"")},
         {user + L"\\120.0.2210.91"},
         user + L"\\120.0.2210.91",
         {}},
        {"below the minimum",
         {reg("HKCU", "93.0.961.52", user, L"")},
         {user + L"\\93.0.961.52"},
         L"",
         {"93.0.961.52 (HKCU) is older than 94.0.992.31"}},
        {"folder missing",
         {reg("HKCU", "120.0.2210.91", user, L"")},
         {},
         L"",
         {"120.0.2210.91 (HKCU) has no client library"}},
        {"stable finds nothing usable: beta",
         {reg("HKLM", "", L"", L""), reg("HKCU", "93.0.961.52", user, L""),
          reg("HKLM", "121.0.2277.71", beta, L"", "beta"), reg("HKCU", "", L"", L"", "beta")},
         {user + L"\\93.0.961.52", beta + L"\\121.0.2277.71"},
         beta + L"\\121.0.2277.71",
         {}},
        {"the first channel that serves wins over a newer one searched later",
         {reg("HKLM", "120.0.2210.91", machine, L""), reg("HKCU", "123.0.2380.1", canary, L"", "canary")},
         {machine + L"\\120.0.2210.91", canary + L"\\123.0.2380.1"},
         machine + L"\\120.0.2210.91",
         {}},
        {"the least stable first, when the order is reversed",
         {reg("HKCU", "123.0.2380.1", canary, L"", "canary"), reg("HKLM", "120.0.2210.91", machine, L"")},
         {machine + L"\\120.0.2210.91", canary + L"\\123.0.2380.1"},
         canary + L"\\123.0.2380.1",
         {}},
        {"a channel's rejections are named with it",
         {reg("HKLM", "93.0.961.52", beta, L"", "beta")},
         {beta + L"\\93.0.961.52"},
         L"",
         {"93.0.961.52 beta (HKLM) is older"}},
        {"nothing, placeholders and unreadable versions",
         {reg("HKLM", "0.0.0.0", machine, L""), reg("HKCU", "latest", user, L"")},
         {user + L"\\latest"},
         L"",
         {"the WebView2 runtime is not installed"}},
    };
    for (const auto& c : cases) {
        // This callback replaces the file system. It is asked about the library's full path, not
        // the folder, so each folder in present is expanded by runtimeLibraryPath before
        // comparing.
        const RuntimeChoice choice = chooseRuntime(c.registrations, [&](const std::wstring& path) {
            for (const auto& folder : c.present) {
                if (path == runtimeLibraryPath(folder)) return true;
            }
            return false;
        });
        if (c.chosen.empty()) {
            // The streamed text dereferences chosen, which works because gtest evaluates it only
            // when the expectation fails, that is, when a runtime was chosen.
            EXPECT_FALSE(choice.chosen) << c.name << ": chose " << narrow(choice.chosen->folder);
            for (const auto& text : c.said)
                EXPECT_NE(choice.problem.find(text), std::string::npos) << c.name << ": " << choice.problem;
        } else {
            // ASSERT rather than EXPECT, since the next line dereferences chosen. A failure here
            // leaves the test, so the remaining cases do not run.
            ASSERT_TRUE(choice.chosen) << c.name << ": " << choice.problem;
            // The comparison is exact, so the trailing backslash that some registrations carry
            // must be gone from the chosen folder.
            EXPECT_EQ(narrow(choice.chosen->folder), narrow(c.chosen)) << c.name;
        }
    }
    // The loop above uses runtimeLibraryPath on both sides and would agree with itself even if the
    // layout were wrong. This literal pins the real path, and x64 as the default processor.
    EXPECT_EQ(narrow(runtimeLibraryPath(machine + L"\\120.0.2210.91")),
              narrow(machine + L"\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
}

// A 32-bit runtime on 64-bit Windows has no x64 library: the user is told
// what was found and which installer to take, not to install it again.
TEST(RuntimeChoice, AnotherProcessorsRuntimeIsNamedWithTheInstallerToTake) {
    using namespace shell::win32;
    const std::wstring folder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
    // Only the x86 path exists here, so the x64 lookup fails and the chooser has to ask again for
    // the other processor to learn why the folder is unusable.
    const RuntimeChoice choice =
        chooseRuntime({{"HKLM", "120.0.2210.91", L"", folder, "stable"}},
                      [&](const std::wstring& path) { return path == runtimeLibraryPath(folder, L"x86"); });
    ASSERT_FALSE(choice.chosen);
    EXPECT_NE(choice.problem.find("120.0.2210.91 (HKLM) has only the x86 client library"), std::string::npos)
        << choice.problem;
    const std::string told = narrow(runtimeMissingMessage(choice));
    // The message must name what was found, version and processor, and both the x64 standalone
    // installer and the bootstrapper.
    for (const char* word : {"120.0.2210.91", "x86", "x64 版“常青版独立安装程序”", "常青版引导程序"}) {
        EXPECT_NE(told.find(word), std::string::npos) << word << " missing from: " << told;
    }
    // With nothing found the box says where to get the runtime at all.
    const std::string missing = narrow(runtimeMissingMessage(RuntimeChoice{}));
    EXPECT_NE(missing.find("94.0.992.31"), std::string::npos) << missing;
    // The processor advice depends on a rejected x86 runtime, so an empty choice must not bring it
    // up.
    EXPECT_EQ(missing.find("x86"), std::string::npos) << missing;
}

// Paths the overrides give: relative ones from the executable's folder; a
// browser's own install folder is no Fixed Version runtime.
TEST(LoaderOverridePaths, RelativeFromTheProgramAndNoBrowserInstall) {
    using namespace shell::win32;
    const std::wstring exe = L"C:\\Apps\\Vantrel";
    // Only the first path is joined to the program's folder; one with a drive letter and a network
    // share come back unchanged.
    const struct {
        const wchar_t* given;
        const wchar_t* taken;
    } paths[] = {
        {L"runtime\\fixed", L"C:\\Apps\\Vantrel\\runtime\\fixed"},
        {L"D:\\Runtimes\\119", L"D:\\Runtimes\\119"},
        {L"\\\\server\\share\\119", L"\\\\server\\share\\119"},
    };
    for (const auto& path : paths) EXPECT_EQ(narrow(absoluteFrom(exe, path.given)), narrow(path.taken));
    EXPECT_TRUE(isBrowserInstallFolder(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"));
    // Case, slash direction and a missing version folder make no difference to the match.
    EXPECT_TRUE(isBrowserInstallFolder(L"c:/program files/microsoft/EDGE/application"));
    // EdgeWebView begins with Edge, so the folder name must match as a whole component; a prefix
    // match would turn away the runtime's own install folder.
    EXPECT_FALSE(isBrowserInstallFolder(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0"));
}

}  // namespace
