#pragma once
// A strict JSON reader that hands out one event at a time. It keeps its own
// stack instead of recursing, so nesting is bounded by memory alone, and it
// never builds a tree: the settings reader applies events as they come and
// skips whole values it has no use for. Shared by the settings file, the
// page's call arguments and the shell's message envelope, so that one set of
// rules reads them all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JsonReader {
public:
    enum class Event {
        ObjectStart,
        ObjectEnd,
        ArrayStart,
        ArrayEnd,
        Key,     // text(): the key, decoded
        String,  // text(): the string, decoded
        Number,  // text(): the number as written
        True,
        False,
        Null,
        End,    // the one value and the white space after it were read
        Error,  // text(): what is wrong and where; every later call repeats it
    };

    // text must outlive the reader. Bytes that are not UTF-8 are the caller's
    // to repair beforehand; inside strings the reader passes them through.
    explicit JsonReader(std::string_view text) : in_(text) {}

    Event next();

    const std::string& text() const { return text_; }
    // Containers open around the current position.
    std::size_t depth() const { return stack_.size(); }
    // Byte offsets of the last event's token: where it began, and just past
    // where it ended.
    std::size_t tokenStart() const { return tokenStart_; }
    std::size_t position() const { return pos_; }

    // Reads past the rest of the value whose start event was just returned
    // (for a scalar, nothing is left). Gives false on an error.
    bool skipValue(Event start);

private:
    enum class State : uint8_t { ObjectFirst, ObjectNext, ObjectValue, ObjectAfter, ArrayFirst, ArrayNext, ArrayAfter };

    Event value();
    Event key();
    Event string(Event kind);
    Event number();
    Event literal(std::string_view word, Event kind);
    Event fail(std::string what);
    void skipWhiteSpace();
    bool decodeEscape();
    std::optional<uint32_t> hex4(std::size_t at) const;

    std::string_view in_;
    std::size_t pos_ = 0;
    std::size_t tokenStart_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::vector<State> stack_;
    std::string text_;
};

// Whole numbers written without fraction or exponent, within the signed
// 64-bit range; nullopt for any other number text.
std::optional<int64_t> wholeNumber(std::string_view numberText);

// The raw texts of the members of a JSON array text, in order; the error's
// text when the text is not one JSON array.
struct ArrayItems {
    std::vector<std::string_view> items;
    std::optional<std::string> error;
    bool isArray = false;  // false: the text holds another kind of value (or none)
    std::string kind;      // when !isArray and there is no error: what it holds
};
ArrayItems splitJsonArray(std::string_view text);

// What a value's start event is, as error texts name it: "an object",
// "a string", "true", ...
std::string describeJsonEvent(JsonReader::Event e);
