#pragma once
// The file-system steps of loading and saving the settings. One
// implementation per platform; the reader and writer of the text stay in
// config.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How a read of a whole file went.
enum class ReadOutcome {
    Read,      // text holds the whole content
    Missing,   // nothing at the path (or a link to nothing)
    TooLarge,  // larger than the limit; nothing was read
    Failed,    // something is there but could not be read: error says why
};

struct FileRead {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string text;
    std::string error;
};

// The whole content of the regular file at path, read only when it holds at
// most maxBytes. Whatever is not a regular file (a folder, a FIFO, a device)
// is Failed without waiting on it.
FileRead readWholeFile(const std::string& path, uint64_t maxBytes);

// Creates dir and any missing parents. Gives the error's text, or none when
// the folder exists afterwards.
std::optional<std::string> makeDirs(const std::string& dir);

// What a save does with the file it is about to replace. A file the reader
// would not take may hold the user's own settings in a form an editor or a
// hand made; it is kept aside under a name of its own before the new text
// goes in its place.
struct ReplaceRules {
    // Added to the file's name for the kept copies: the first is name+suffix,
    // the next ones name+suffix+".2" and so on up to keepLimit.
    std::string_view keepSuffix;
    int keepLimit = 5;
    // Larger files are kept aside unread.
    uint64_t maxBytes = 0;
    // Why the reader does not take text, or none when it does.
    std::function<std::optional<std::string>(std::string_view text)> rejects;
};

// What stands at the path a save is about to replace, as the rules judge
// it: read (Missing, Read or TooLarge), and why it is to be kept aside
// first, or the error that stops the save because it could not be read.
// Called by each platform's replaceFileThroughTmp under its lock.
struct StandingFile {
    FileRead read;
    std::optional<std::string> keepWhy;
    std::optional<std::string> error;
};
StandingFile judgeStandingFile(const std::string& path, const ReplaceRules& rules);

struct Replaced {
    std::optional<std::string> error;  // the first failing step's text
    std::string keptAs;                // where the replaced file was kept, when it was
    std::string keptWhy;               // and why
};

// Writes text to a fresh ".tmp" file beside the file, puts it on disk and
// renames it over the file, all under a lock that keeps saves of other
// processes apart and is waited for only a few seconds.
//
// Under that lock, what stands at path is judged first: something that could
// not be read is never replaced (the error says so); a file that rules
// rejects, and a link that the save must not follow, is kept aside, never
// over an earlier kept copy with other bytes; a kept copy with the same
// bytes is reused.
//
// A link is written through (the target is replaced in its own folder, the
// link stays) only where the link is the user's own and stands in a folder
// that nobody else can write, and so on for every link of a chain; a link to
// anything but a regular file is replaced itself. An existing file's
// permission bits are kept. Nothing already standing at the ".tmp" name is
// followed or opened. A failure can leave the ".tmp" file behind but never
// touches the file.
Replaced replaceFileThroughTmp(const std::string& path, std::string_view text, const ReplaceRules& rules);
