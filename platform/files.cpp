// The part of a save that is the same on every platform: judging the file it
// is about to replace.
#include "platform/files.h"

StandingFile judgeStandingFile(const std::string& path, const ReplaceRules& rules) {
    StandingFile standing;
    standing.read = readWholeFile(path, rules.maxBytes);
    switch (standing.read.outcome) {
        case ReadOutcome::Failed:
            standing.error = "not replacing " + path + ", which could not be read: " + standing.read.error;
            break;
        case ReadOutcome::TooLarge:
            standing.keepWhy = "larger than " + std::to_string(rules.maxBytes) + " bytes";
            break;
        case ReadOutcome::Read:
            if (rules.rejects) standing.keepWhy = rules.rejects(standing.read.text);
            break;
        case ReadOutcome::Missing: break;
    }
    return standing;
}
