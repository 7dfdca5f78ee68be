// The GL state a host hands to a plugin and expects back unchanged. Capture it
// before and after a plugin call; Differences says in words what moved.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ffglhost {

class GLStateSnapshot {
public:
    // Reads the current context. Switches texture units to read per-unit
    // bindings and puts the active unit back; raises no GL error.
    static GLStateSnapshot Capture();

    // One line per item that differs, "what: before -> after", in a fixed
    // order; empty when the two snapshots agree.
    std::vector<std::string> Differences(const GLStateSnapshot& after) const;
    bool operator==(const GLStateSnapshot& other) const { return Differences(other).empty(); }
    bool operator!=(const GLStateSnapshot& other) const { return !(*this == other); }

    int textureUnitCount() const { return unitCount_; }

private:
    struct Item {
        bool present = false;  // false when the context's version lacks the query
        std::array<double, 4> values{};
    };

    std::vector<Item> items_;
    int unitCount_ = 0;
    std::vector<unsigned> unitTextures_;  // unitCount_ rows of one name per texture target
    std::vector<unsigned> unitSamplers_;
};

}  // namespace ffglhost
