#include "shell/gtk/extension_folder.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace shell::gtk {
namespace {

std::optional<std::string> untrustedOwner(const Owned& o, uint32_t user, const char* what) {
    if (o.uid != 0 && o.uid != user)
        return std::string(what) + " belongs to user " + std::to_string(o.uid) + ", neither root nor this user";
    // Group-writable counts too: on many systems the group holds more people
    // than the owner.
    if (o.mode & (S_IWGRP | S_IWOTH)) return std::string(what) + " may be written by other users";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> untrustedExtension(const Owned& folder, const Owned& module, uint32_t user) {
    if (!S_ISDIR(folder.mode)) return "the folder is not a folder";
    if (!S_ISREG(module.mode)) return "the module is not a regular file";
    if (auto why = untrustedOwner(folder, user, "the folder")) return why;
    return untrustedOwner(module, user, "the module");
}

std::vector<std::string> extensionFolderCandidates(const std::string& exeDir, const std::string& installedRelative,
                                                   const std::string& buildTree) {
    namespace fs = std::filesystem;
    std::vector<std::string> found{(fs::path(exeDir) / installedRelative).lexically_normal().string()};
    if (!buildTree.empty()) {
        const auto rel = fs::path(exeDir).lexically_normal().lexically_relative(fs::path(buildTree).lexically_normal());
        const bool inside = !rel.empty() && *rel.begin() != "..";
        if (inside) found.push_back((fs::path(exeDir) / "web-extension").lexically_normal().string());
    }
    return found;
}

std::optional<std::string> trustedExtensionFolder(const std::vector<std::string>& candidates,
                                                  const std::string& moduleName, std::string& why) {
    for (const auto& dir : candidates) {
        const std::string module = dir + "/" + moduleName;
        struct stat moduleStat {
        }, dirStat{};
        // The module itself, not what a link in its place points to.
        if (::lstat(module.c_str(), &moduleStat) != 0) continue;
        if (::stat(dir.c_str(), &dirStat) != 0) continue;
        const Owned folder{static_cast<uint32_t>(dirStat.st_uid), static_cast<uint32_t>(dirStat.st_mode)};
        const Owned file{static_cast<uint32_t>(moduleStat.st_uid), static_cast<uint32_t>(moduleStat.st_mode)};
        if (auto problem = untrustedExtension(folder, file, static_cast<uint32_t>(::geteuid()))) {
            why = dir + ": " + *problem;
            return std::nullopt;
        }
        return dir;
    }
    return std::nullopt;
}

}  // namespace shell::gtk
