/*
 * Turns a list of fields into one escaped line and back. A raw newline can then only end a record
 * and a raw tab only split fields.
 */
#include "Wire.h"

namespace kalmoro::scenarios {

std::string wireRecord(const std::vector<std::string_view>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += '\t';
        for (char c : fields[i]) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
            }
        }
    }
    return out + '\n';
}

// Without a newline the buffer stays untouched, so the caller can append more bytes and ask again.
std::optional<std::vector<std::string>> takeRecord(std::string& buffer)
{
    const auto end = buffer.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < end; ++i) {
        const char c = buffer[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < end) {
            const char next = buffer[++i];
            // Undoes wireRecord: backslash and t give a tab, while a doubled backslash gives one.
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            fields.back() += c;
        }
    }
    buffer.erase(0, end + 1);
    return fields;
}

}  // namespace kalmoro::scenarios
