// A grid of evenly spaced frames of a render, each with its time under it, so
// a whole render can be judged at a glance.
#pragma once

#include <cstdint>
#include <vector>

namespace ffglhost {

class ContactSheet {
public:
    // cells frames at most, in columns, the whole sheet sheetWidth pixels wide.
    ContactSheet(int cells, int columns, int sheetWidth, int frameWidth, int frameHeight);

    // Every frame of the render, in order. The sheet keeps a bounded, evenly
    // spaced set without knowing how many frames will come.
    void Offer(int index, double time, const uint8_t* rgba);

    // The sheet as opaque RGBA8, row 0 at the bottom (the frames over dark
    // grey), with its size.
    std::vector<uint8_t> Compose(int* width, int* height) const;

private:
    struct Cell {
        int index;
        double time;
        std::vector<uint8_t> thumbnail;
    };
    std::vector<const Cell*> Chosen() const;

    int cells_, columns_;
    int frameWidth_, frameHeight_;
    int thumbWidth_, thumbHeight_;
    int stride_ = 1;
    std::vector<Cell> kept_;
};

}  // namespace ffglhost
