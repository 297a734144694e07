#pragma once
// The table through which the shell routes page calls: a bound method's name
// to a function from the call's JSON argument array to a JSON result or an
// error text. The shell runs each call on a task of its own.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

class App;

struct CallResult {
    bool ok = true;
    nlohmann::json value;  // null for methods that give nothing
    std::string error;     // the failure's text when !ok

    static CallResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static CallResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

using Binding = std::function<CallResult(const nlohmann::json& args)>;
using BindingTable = std::map<std::string, Binding, std::less<>>;

// LoadConfig, SaveConfig, SetAlwaysOnTop and NotifyFinished of app. The table
// refers to app, which must outlive every call made through it.
BindingTable makeBindings(App& app);
