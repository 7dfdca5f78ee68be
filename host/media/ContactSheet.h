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
    // spaced set and the latest frame, without knowing how many will come.
    void Offer(int index, double time, const uint8_t* rgba);

    // The sheet as opaque RGBA8, row 0 at the bottom (the frames over dark
    // grey), with its size: exactly `cells` frames, or every frame when fewer
    // came, from the first to the last.
    std::vector<uint8_t> Compose(int* width, int* height) const;

private:
    struct Cell {
        int index;
        double time;
        std::vector<uint8_t> thumbnail;
    };
    Cell Thumbnail(int index, double time, const uint8_t* rgba) const;
    std::vector<const Cell*> Chosen(const Cell& latest) const;

    int cells_, columns_;
    int frameWidth_, frameHeight_;
    int thumbWidth_, thumbHeight_;
    int stride_ = 1;
    std::vector<Cell> kept_;  // every stride_-th frame
    std::vector<uint8_t> latest_;  // the last frame offered, when not kept
    int latestIndex_ = -1;
    double latestTime_ = 0.0;
};

}  // namespace ffglhost
