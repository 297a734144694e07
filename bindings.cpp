#include "bindings.h"

#include <variant>
#include <vector>

#include "app.h"
#include "text/json_reader.h"

using nlohmann::json;

namespace {

// The argument list's members as texts, or the error text when argsText is
// not an argument list of the given length. An empty text or null stands for
// a call with no arguments.
std::variant<std::vector<std::string_view>, std::string> argumentsOf(std::string_view method, std::string_view argsText,
                                                                     size_t want) {
    const std::string name(method);
    std::vector<std::string_view> items;
    if (argsText.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        ArrayItems list = splitJsonArray(argsText);
        if (list.error) return name + ": the arguments are not JSON: " + *list.error;
        if (!list.isArray && list.kind != "null")
            return name + ": the arguments must be a JSON array, got " + list.kind;
        items = std::move(list.items);
    }
    if (items.size() == want) return items;
    return name + " takes " + std::to_string(want) + (want == 1 ? " argument" : " arguments") + ", got " +
           std::to_string(items.size());
}

// What one argument's text holds, as error texts name it.
JsonReader::Event kindOf(std::string_view item) { return JsonReader(item).next(); }

}  // namespace

BindingTable makeBindings(App& app) {
    BindingTable table;
    table["LoadConfig"] = [&app](std::string_view argsText) {
        const auto args = argumentsOf("LoadConfig", argsText, 0);
        if (const auto* err = std::get_if<std::string>(&args)) return CallResult::failure(*err);
        return CallResult::success(encodeConfig(app.LoadConfig()));
    };
    table["SaveConfig"] = [&app](std::string_view argsText) {
        const auto args = argumentsOf("SaveConfig", argsText, 1);
        if (const auto* err = std::get_if<std::string>(&args)) return CallResult::failure(*err);
        // Members the page leaves out are empty, not defaults. The text is
        // read as the settings file is, so the page and the file agree on
        // duplicates, letter case and odd characters.
        Config cfg{};
        if (auto err = decodeConfigText(std::get<0>(args)[0], cfg))
            return CallResult::failure("SaveConfig: argument 1: " + *err);
        if (auto err = app.SaveConfig(std::move(cfg))) return CallResult::failure(*err);
        return CallResult::success();
    };
    table["SetAlwaysOnTop"] = [&app](std::string_view argsText) {
        const auto args = argumentsOf("SetAlwaysOnTop", argsText, 1);
        if (const auto* err = std::get_if<std::string>(&args)) return CallResult::failure(*err);
        const auto kind = kindOf(std::get<0>(args)[0]);
        if (kind != JsonReader::Event::True && kind != JsonReader::Event::False)
            return CallResult::failure("SetAlwaysOnTop: argument 1 must be true or false, got " +
                                       describeJsonEvent(kind));
        // Like SaveConfig's, a failed save reaches the page; the switch is
        // stored and applied all the same.
        if (auto err = app.SetAlwaysOnTop(kind == JsonReader::Event::True)) return CallResult::failure(*err);
        return CallResult::success();
    };
    // No argument, or the kind of block that ended: "focus" or "break". The
    // host owns the texts, so the page cannot put words in a notification.
    table["NotifyFinished"] = [&app](std::string_view argsText) {
        auto args = argumentsOf("NotifyFinished", argsText, 0);
        if (std::holds_alternative<std::string>(args)) {
            const auto one = argumentsOf("NotifyFinished", argsText, 1);
            if (std::holds_alternative<std::string>(one))
                return CallResult::failure("NotifyFinished takes no argument or one, the kind \"focus\" or \"break\"");
            args = one;
        }
        FinishedKind kind = FinishedKind::Focus;
        if (const auto& items = std::get<0>(args); !items.empty()) {
            JsonReader reader(items[0]);
            const bool isString = reader.next() == JsonReader::Event::String;
            if (isString && reader.text() == "break") kind = FinishedKind::Break;
            else if (!isString || reader.text() != "focus")
                return CallResult::failure("NotifyFinished: argument 1 must be \"focus\" or \"break\"");
        }
        app.NotifyFinished(kind);
        return CallResult::success();
    };
    return table;
}
