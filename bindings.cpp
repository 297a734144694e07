#include "bindings.h"

#include "app.h"

using nlohmann::json;

namespace {

std::string typeName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::binary: return "binary data";
        default: return "a number";
    }
}

// The error text when args is not an argument list of the given length. A
// null stands for a call with no arguments.
std::optional<std::string> checkArity(std::string_view method, const json& args, size_t want) {
    const std::string name(method);
    if (!args.is_array() && !args.is_null())
        return name + ": the arguments must be a JSON array, got " + typeName(args);
    const size_t got = args.is_array() ? args.size() : 0;
    if (got == want) return std::nullopt;
    return name + " takes " + std::to_string(want) + (want == 1 ? " argument" : " arguments") + ", got " +
           std::to_string(got);
}

}  // namespace

BindingTable makeBindings(App& app) {
    BindingTable table;
    table["LoadConfig"] = [&app](const json& args) {
        if (auto err = checkArity("LoadConfig", args, 0)) return CallResult::failure(*err);
        return CallResult::success(encodeConfig(app.LoadConfig()));
    };
    table["SaveConfig"] = [&app](const json& args) {
        if (auto err = checkArity("SaveConfig", args, 1)) return CallResult::failure(*err);
        // Members the page leaves out are empty, not defaults.
        Config cfg{};
        if (auto err = decodeConfig(args[0], cfg)) return CallResult::failure("SaveConfig: argument 1: " + *err);
        if (auto err = app.SaveConfig(std::move(cfg))) return CallResult::failure(*err);
        return CallResult::success();
    };
    table["SetAlwaysOnTop"] = [&app](const json& args) {
        if (auto err = checkArity("SetAlwaysOnTop", args, 1)) return CallResult::failure(*err);
        if (!args[0].is_boolean())
            return CallResult::failure("SetAlwaysOnTop: argument 1 must be true or false, got " + typeName(args[0]));
        app.SetAlwaysOnTop(args[0].get<bool>());
        return CallResult::success();
    };
    table["NotifyFinished"] = [&app](const json& args) {
        if (auto err = checkArity("NotifyFinished", args, 0)) return CallResult::failure(*err);
        app.NotifyFinished();
        return CallResult::success();
    };
    return table;
}
