// Text for XML documents, shared by the stand-in's confirmation and the scenario runner's
// report.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

// UTF-8 text made safe for XML 1.0 text and double-quoted attribute values. Bytes that are no
// UTF-8, and characters XML 1.0 cannot carry even escaped, become U+FFFD.
std::string escapeXml(std::string_view utf8);

}  // namespace kalmoro
