// Writes the simulator's one small document shape. No XML library exists for every toolchain
// the simulator is built with, and the shape is fixed, so the simulator writes it itself.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalmoro::sim {

using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

class XmlWriter {
public:
    explicit XmlWriter(std::string_view encoding);

    void open(std::string_view name, Attributes attributes = {});
    void close();
    void element(std::string_view name, std::string_view text, Attributes attributes = {});
    void empty(std::string_view name, Attributes attributes = {});

    // The document so far, as UTF-8.
    const std::string& text() const { return out_; }

private:
    void start(std::string_view name, Attributes attributes);

    std::string out_;
    std::vector<std::string> open_;
};

}  // namespace kalmoro::sim
