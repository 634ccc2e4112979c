// The rules of Jenkins' JUnit schema (junit-10.xsd) that a report of the runner could break,
// checked on the report's text by a reader of its own: neither Windows toolchain has an XML
// parser, let alone a schema validator, and the report must hold on every build.
#pragma once

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kalmoro::scenarios::test {

struct ElementRule {
    std::string_view name;
    std::vector<std::string_view> attributes;  // every attribute it may have
    std::vector<std::string_view> required;
    std::vector<std::string_view> children;  // the elements it may hold, in any order and number
    bool text = false;                        // whether it may hold text besides blanks
};

// What the schema allows, taken strictly: an attribute is listed only where every version of
// junit-10.xsd has it, and a required one where any version requires it. The one exception is
// a test case's file and line, which the versions up to xUnit 1.x list and later ones do not
// (their test case has name, time, classname and group alone): a CI links a case to its line
// through them.
inline const std::vector<ElementRule>& junitRules()
{
    static const std::vector<ElementRule> rules = {
        {"testsuites", {"name", "time", "tests", "failures", "errors"}, {}, {"testsuite"}},
        {"testsuite",
         {"name", "tests", "failures", "errors", "time", "skipped", "timestamp", "hostname", "id", "package", "file",
          "log", "url"},
         {"name", "tests", "failures", "errors"},
         {"testsuite", "properties", "testcase", "system-out", "system-err"}},
        {"properties", {}, {}, {"property"}},
        {"property", {"name", "value"}, {"name", "value"}, {}},
        {"testcase",
         {"name", "time", "classname", "group", "file", "line"},
         {"name"},
         {"skipped", "error", "failure", "system-out", "system-err"}},
        {"failure", {"type", "message"}, {}, {}, true},
        {"error", {"type", "message"}, {}, {}, true},
        {"skipped", {"type", "message"}, {}, {}, true},
        {"system-out", {}, {}, {}, true},
        {"system-err", {}, {}, {}, true},
    };
    return rules;
}

namespace detail {

inline const ElementRule* ruleOf(std::string_view name)
{
    for (const ElementRule& r : junitRules())
        if (r.name == name) return &r;
    return nullptr;
}

inline bool listed(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

inline bool nameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// Character data up to the next '<': each '&' must begin a reference XML knows.
inline bool validText(std::string_view text)
{
    static const std::regex reference("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);");
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        const std::string rest(text.substr(at, 12));
        if (!std::regex_search(rest, reference, std::regex_constants::match_continuous)) return false;
    }
    return true;
}

}  // namespace detail

// The first rule the report breaks, as "where: what"; empty when it keeps them all.
inline std::string junitSchemaFault(std::string_view xml)
{
    // The schema's SUREFIRE_TIME, for the suites' times.
    static const std::regex surefireTime(R"((([0-9]{0,3},)*[0-9]{3}|[0-9]{0,3})*(\.[0-9]*)?)");
    const std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (!xml.starts_with(declaration)) return "the document does not start with its XML declaration";
    std::size_t at = declaration.size();
    std::vector<const ElementRule*> open;
    bool rooted = false;
    while (at < xml.size()) {
        const std::size_t lt = xml.find('<', at);
        const std::string_view text = xml.substr(at, lt - at);
        if (!detail::validText(text)) return "text with a stray &";
        if (text.find_first_not_of(" \t\r\n") != std::string_view::npos && (open.empty() || !open.back()->text))
            return std::string(open.empty() ? "the document" : open.back()->name) + ": text where only elements go";
        if (lt == std::string_view::npos) break;
        at = lt + 1;
        if (xml.compare(at, 1, "/") == 0) {
            const std::size_t gt = xml.find('>', at);
            if (gt == std::string_view::npos) return "an end tag that does not close";
            const std::string_view name = xml.substr(at + 1, gt - at - 1);
            if (open.empty() || open.back()->name != name) return "</" + std::string(name) + "> closes nothing open";
            open.pop_back();
            at = gt + 1;
            continue;
        }
        std::size_t end = at;
        while (end < xml.size() && detail::nameChar(xml[end])) ++end;
        const std::string name(xml.substr(at, end - at));
        const ElementRule* rule = detail::ruleOf(name);
        if (rule == nullptr) return "<" + name + ">: no such element";
        if (open.empty() ? rooted || name != "testsuites" : !detail::listed(open.back()->children, name))
            return "<" + name + "> where it may not be";
        rooted = true;
        std::set<std::string> seen;
        at = end;
        for (;;) {
            while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\n' || xml[at] == '\t' || xml[at] == '\r')) ++at;
            if (at >= xml.size()) return "<" + name + "> does not close";
            if (xml[at] == '>' || xml.compare(at, 2, "/>") == 0) break;
            std::size_t nameEnd = at;
            while (nameEnd < xml.size() && detail::nameChar(xml[nameEnd])) ++nameEnd;
            const std::string attribute(xml.substr(at, nameEnd - at));
            if (attribute.empty() || xml.compare(nameEnd, 2, "=\"") != 0) return "<" + name + ">: a malformed attribute";
            const std::size_t close = xml.find('"', nameEnd + 2);
            if (close == std::string_view::npos) return "<" + name + ">: an attribute's value does not close";
            const std::string_view value = xml.substr(nameEnd + 2, close - nameEnd - 2);
            if (value.find('<') != std::string_view::npos || !detail::validText(value))
                return "<" + name + " " + attribute + ">: a value with < or a stray &";
            if (!detail::listed(rule->attributes, attribute)) return "<" + name + ">: no attribute " + attribute;
            if (!seen.insert(attribute).second) return "<" + name + ">: " + attribute + " twice";
            if (attribute == "time" && name.starts_with("testsuite") && !std::regex_match(std::string(value), surefireTime))
                return "<" + name + ">: time \"" + std::string(value) + "\" is no SUREFIRE_TIME";
            at = close + 1;
        }
        for (std::string_view required : rule->required)
            if (!seen.contains(std::string(required))) return "<" + name + ">: no " + std::string(required);
        if (xml[at] == '/') {
            at += 2;
        } else {
            open.push_back(rule);
            ++at;
        }
    }
    if (!rooted) return "no <testsuites>";
    if (!open.empty()) return "<" + std::string(open.back()->name) + "> is never closed";
    return {};
}

}  // namespace kalmoro::scenarios::test
