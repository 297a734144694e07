#pragma once
// An environment variable set for one scope.
#include <optional>
#include <string>

// Sets an environment variable (name and value in UTF-8), or unsets it for a
// null value, until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
