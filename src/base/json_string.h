#pragma once
// A JSON string literal of UTF-8 text: what the tools' --json forms print.

#include <cstdio>
#include <string>

namespace orv {

// `text` in double quotes, with quotes, backslashes and control characters
// escaped; other bytes pass as they are, so UTF-8 stays UTF-8.
inline std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace orv
