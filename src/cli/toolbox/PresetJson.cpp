/*
 * Parses preset JSON while watching the parser's events, to catch what the finished document no
 * longer shows: keys given more than once. ParsePresetJson keeps such repeats under "sliders" for
 * its caller to judge, and ParsePresetsFileJson refuses them in any object. Both go through
 * ParseLocated, which turns a parser exception into a usage error with a line and column, parsing
 * a second time when the library's message has none.
 */
#include "toolbox/PresetJson.h"

#include <algorithm>
#include <set>

#include "toolbox/CliError.h"
#include "toolbox/ShownText.h"

namespace qvcli {

namespace {

using Json = nlohmann::ordered_json;

// Only to find where a parse failed: the library's own message gives the line and column of
// syntax errors, not of a number too large for a double.
class ErrorPosition : public nlohmann::json_sax<Json> {
public:
    size_t end = 0;  // of the token where the parse failed
    std::string token;

    // True tells the parser to go on; the values themselves are of no interest here.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Called at the failure, with the count of bytes read so far and the token last read. False
    // ends the parse without an exception.
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception&) override {
        end = position;
        token = lastToken;
        return false;
    }
};

// "[json.exception.parse_error.101] parse error at line 2, column 9: syntax error ..." ->
// "line 2, column 9: syntax error ...".
std::string Located(const std::string& message) {
    // A message without the bracketed tag or the prefix keeps its text, which is how ParseLocated
    // sees that no position was given.
    const size_t bracket = message.find("] ");
    std::string text = bracket == std::string::npos ? message : message.substr(bracket + 2);
    const std::string prefix = "parse error at ";
    if (text.compare(0, prefix.size(), prefix) == 0) text = text.substr(prefix.size());
    return text;
}

// The line and column of byte `offset`, counted as the library counts them.
std::string LineAndColumn(const std::string& text, size_t offset) {
    size_t line = 1;
    // The column is the number of bytes consumed on the line, so offset 1 gives column 1, and an
    // offset just past a newline gives column 0 of the next line.
    size_t column = 0;
    for (size_t k = 0; k < offset && k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The document of `text`, every event passed to `record`; a slip becomes a usage error
// "SOURCE: is no WHAT: line L, column C: what is wrong".
Json ParseLocated(const std::string& text, const std::string& source, const std::string& what,
                  const Json::parser_callback_t& record) {
    try {
        return Json::parse(text, record);
    } catch (const nlohmann::json::exception& error) {
        std::string why = Located(error.what());
        if (why.compare(0, 5, "line ") != 0) {
            ErrorPosition position;
            Json::sax_parse(text, &position);
            // The min keeps the unsigned subtraction from wrapping should the token's text be
            // longer than what was read.
            const size_t start = position.end - std::min(position.end, position.token.size());
            why = LineAndColumn(text, start + 1) + ": " + why;
        }
        throw UsageError(source + ": is no " + what + ": " + ShownText(why, 160));
    }
}

}  // namespace

PresetJson ParsePresetJson(const std::string& text, const std::string& source) {
    PresetJson parsed;
    std::string topKey;
    const Json::parser_callback_t record = [&](int depth, nlohmann::detail::parse_event_t event,
                                               Json& value) {
        using Event = nlohmann::detail::parse_event_t;
        // Depth 1 is a key of the top object, depth 2 what lies directly inside that key's value.
        // With {"sliders": {"decay": 50, "decay": 60}} the list gets both entries, while the
        // document holds one.
        if (event == Event::key && depth == 1) {
            topKey = value.get<std::string>();
            // A second "sliders" key starts over, so entries of two objects never mix.
            if (topKey == "sliders") parsed.sliders.clear();
        } else if (depth == 2 && topKey == "sliders") {
            if (event == Event::key) {
                // The value is filled in by the event that follows its key.
                parsed.sliders.emplace_back(value.get<std::string>(), Json());
            } else if (!parsed.sliders.empty() &&
                       (event == Event::value || event == Event::object_end ||
                        event == Event::array_end)) {
                parsed.sliders.back().second = value;
            }
        }
        // True keeps the value in the document; false would drop it.
        return true;
    };
    parsed.document = ParseLocated(text, source, "preset", record);
    return parsed;
}

Json ParsePresetsFileJson(const std::string& text, const std::string& source) {
    // A stack with one set per open object, so the same key in two presets, or in a preset and an
    // object inside it, is no repeat.
    std::vector<std::set<std::string>> openObjects;  // the keys each holds so far
    std::string repeated;
    const Json::parser_callback_t record = [&](int, nlohmann::detail::parse_event_t event,
                                               Json& value) {
        using Event = nlohmann::detail::parse_event_t;
        if (event == Event::object_start) {
            openObjects.emplace_back();
        } else if (event == Event::object_end && !openObjects.empty()) {
            openObjects.pop_back();
        } else if (event == Event::key && !openObjects.empty() && repeated.empty() &&
                   !openObjects.back().insert(value.get<std::string>()).second) {
            repeated = value.get<std::string>();
        }
        return true;
    };
    Json document = ParseLocated(text, source, "presets file", record);
    // Checked after the whole parse, so a syntax error anywhere in the file is reported ahead of a
    // repeated key.
    if (!repeated.empty()) {
        throw UsageError(source + ": is no presets file: the key '" + ShownText(repeated) +
                         "' appears twice in one object");
    }
    return document;
}

}  // namespace qvcli
