#include "text/json_reader.h"

#include <charconv>

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t replacementCodePoint = 0xFFFD;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string describeByte(std::string_view in, std::size_t at) {
    if (at >= in.size()) return "the end of the text";
    const auto c = static_cast<unsigned char>(in[at]);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

}  // namespace

JsonReader::Event JsonReader::fail(std::string what) {
    if (!finished_) {
        finished_ = true;
        failed_ = true;
        text_ = "syntax error at byte " + std::to_string(pos_) + ": " + std::move(what);
    }
    return Event::Error;
}

void JsonReader::skipWhiteSpace() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
        ++pos_;
}

JsonReader::Event JsonReader::next() {
    if (finished_) return failed_ ? Event::Error : Event::End;
    skipWhiteSpace();
    tokenStart_ = pos_;
    if (stack_.empty()) {
        if (!started_) {
            started_ = true;
            return value();
        }
        if (pos_ < in_.size()) return fail("text after the value: " + describeByte(in_, pos_));
        finished_ = true;
        text_.clear();
        return Event::End;
    }
    const char c = pos_ < in_.size() ? in_[pos_] : '\0';
    switch (stack_.back()) {
        case State::ObjectFirst:
            if (c == '}') {
                ++pos_;
                stack_.pop_back();
                return Event::ObjectEnd;
            }
            return key();
        case State::ObjectNext: return key();
        case State::ObjectValue: stack_.back() = State::ObjectAfter; return value();
        case State::ObjectAfter:
            if (c == '}') {
                ++pos_;
                stack_.pop_back();
                return Event::ObjectEnd;
            }
            if (c != ',' || pos_ >= in_.size()) return fail("expected ',' or '}', found " + describeByte(in_, pos_));
            ++pos_;
            skipWhiteSpace();
            tokenStart_ = pos_;
            return key();
        case State::ArrayFirst:
            if (c == ']') {
                ++pos_;
                stack_.pop_back();
                return Event::ArrayEnd;
            }
            stack_.back() = State::ArrayAfter;
            return value();
        case State::ArrayNext: stack_.back() = State::ArrayAfter; return value();
        case State::ArrayAfter:
            if (c == ']') {
                ++pos_;
                stack_.pop_back();
                return Event::ArrayEnd;
            }
            if (c != ',' || pos_ >= in_.size()) return fail("expected ',' or ']', found " + describeByte(in_, pos_));
            ++pos_;
            skipWhiteSpace();
            tokenStart_ = pos_;
            return value();
    }
    return fail("unreachable state");
}

JsonReader::Event JsonReader::key() {
    if (pos_ >= in_.size() || in_[pos_] != '"')
        return fail("expected a key in double quotes, found " + describeByte(in_, pos_));
    if (string(Event::Key) == Event::Error) return Event::Error;
    skipWhiteSpace();
    if (pos_ >= in_.size() || in_[pos_] != ':')
        return fail("expected ':' after a key, found " + describeByte(in_, pos_));
    ++pos_;
    stack_.back() = State::ObjectValue;
    // The colon is read with the key, so the next event is the member's value.
    return Event::Key;
}

JsonReader::Event JsonReader::value() {
    if (pos_ >= in_.size()) return fail("expected a value, found the end of the text");
    switch (in_[pos_]) {
        case '{':
            ++pos_;
            stack_.push_back(State::ObjectFirst);
            return Event::ObjectStart;
        case '[':
            ++pos_;
            stack_.push_back(State::ArrayFirst);
            return Event::ArrayStart;
        case '"': return string(Event::String);
        case 't': return literal("true", Event::True);
        case 'f': return literal("false", Event::False);
        case 'n': return literal("null", Event::Null);
        default:
            if (in_[pos_] == '-' || isDigit(in_[pos_])) return number();
            return fail("expected a value, found " + describeByte(in_, pos_));
    }
}

JsonReader::Event JsonReader::literal(std::string_view word, Event kind) {
    if (in_.substr(pos_, word.size()) != word) return fail("expected a value, found " + describeByte(in_, pos_));
    pos_ += word.size();
    return kind;
}

JsonReader::Event JsonReader::number() {
    const std::size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (pos_ < in_.size() && in_[pos_] == '0') {
        ++pos_;
    } else if (pos_ < in_.size() && isDigit(in_[pos_])) {
        while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    } else {
        return fail("expected a digit, found " + describeByte(in_, pos_));
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
        ++pos_;
        if (pos_ >= in_.size() || !isDigit(in_[pos_]))
            return fail("expected a digit after '.', found " + describeByte(in_, pos_));
        while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
        if (pos_ >= in_.size() || !isDigit(in_[pos_]))
            return fail("expected a digit in the exponent, found " + describeByte(in_, pos_));
        while (pos_ < in_.size() && isDigit(in_[pos_])) ++pos_;
    }
    text_.assign(in_.substr(start, pos_ - start));
    return Event::Number;
}

std::optional<uint32_t> JsonReader::hex4(std::size_t at) const {
    if (at + 4 > in_.size()) return std::nullopt;
    uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = in_[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
        else return std::nullopt;
    }
    return v;
}

// pos_ is at the backslash. A surrogate escape that is not one half of a
// pair reads as U+FFFD, as an invalid byte does: one odd character in a
// hand-edited text must not cost every other setting.
bool JsonReader::decodeEscape() {
    if (pos_ + 1 >= in_.size()) return false;
    const char c = in_[pos_ + 1];
    pos_ += 2;
    switch (c) {
        case '"': text_ += '"'; return true;
        case '\\': text_ += '\\'; return true;
        case '/': text_ += '/'; return true;
        case 'b': text_ += '\b'; return true;
        case 'f': text_ += '\f'; return true;
        case 'n': text_ += '\n'; return true;
        case 'r': text_ += '\r'; return true;
        case 't': text_ += '\t'; return true;
        case 'u': break;
        default: pos_ -= 1; return false;
    }
    const auto unit = hex4(pos_);
    if (!unit) return false;
    pos_ += 4;
    if (*unit >= 0xD800 && *unit <= 0xDBFF && pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
        const auto low = hex4(pos_ + 2);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            pos_ += 6;
            appendUtf8(text_, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
            return true;
        }
    }
    appendUtf8(text_, *unit >= 0xD800 && *unit <= 0xDFFF ? replacementCodePoint : *unit);
    return true;
}

JsonReader::Event JsonReader::string(Event kind) {
    ++pos_;  // the opening quote
    text_.clear();
    for (;;) {
        const std::size_t run = pos_;
        while (pos_ < in_.size() && in_[pos_] != '"' && in_[pos_] != '\\' &&
               static_cast<unsigned char>(in_[pos_]) >= 0x20)
            ++pos_;
        text_.append(in_.substr(run, pos_ - run));
        if (pos_ >= in_.size()) return fail("a string is not closed");
        const char c = in_[pos_];
        if (c == '"') {
            ++pos_;
            return kind;
        }
        if (c == '\\') {
            if (!decodeEscape()) return fail("invalid escape in a string");
            continue;
        }
        return fail("control character " + describeByte(in_, pos_) + " in a string");
    }
}

bool JsonReader::skipValue(Event start) {
    if (start != Event::ObjectStart && start != Event::ArrayStart) return start != Event::Error;
    const std::size_t outer = depth() - 1;
    for (;;) {
        const Event e = next();
        if (e == Event::Error || e == Event::End) return false;
        if ((e == Event::ObjectEnd || e == Event::ArrayEnd) && depth() == outer) return true;
    }
}

std::optional<int64_t> wholeNumber(std::string_view t) {
    if (t.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    int64_t v = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

std::string describeJsonEvent(JsonReader::Event e) {
    using E = JsonReader::Event;
    switch (e) {
        case E::ObjectStart: return "an object";
        case E::ArrayStart: return "an array";
        case E::String: return "a string";
        case E::Number: return "a number";
        case E::True: return "true";
        case E::False: return "false";
        case E::Null: return "null";
        default: return "nothing";
    }
}

ArrayItems splitJsonArray(std::string_view text) {
    ArrayItems out;
    JsonReader reader(text);
    JsonReader::Event e = reader.next();
    if (e == JsonReader::Event::Error) {
        out.error = reader.text();
        return out;
    }
    if (e != JsonReader::Event::ArrayStart) {
        out.kind = describeJsonEvent(e);
        if (!reader.skipValue(e) || reader.next() != JsonReader::Event::End) out.error = reader.text();
        return out;
    }
    out.isArray = true;
    for (;;) {
        e = reader.next();
        if (e == JsonReader::Event::ArrayEnd) break;
        if (e == JsonReader::Event::Error) {
            out.error = reader.text();
            out.items.clear();
            return out;
        }
        const std::size_t start = reader.tokenStart();
        if (!reader.skipValue(e)) {
            out.error = reader.text();
            out.items.clear();
            return out;
        }
        out.items.push_back(text.substr(start, reader.position() - start));
    }
    if (reader.next() != JsonReader::Event::End) {
        out.error = reader.text();
        out.items.clear();
    }
    return out;
}
