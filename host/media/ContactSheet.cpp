#include "host/media/ContactSheet.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/media/MediaFrame.h"

namespace ffglhost {
namespace {

constexpr int kLabelHeight = 16;
constexpr int kGlyphScale = 2;
constexpr uint8_t kBackground = 32;
// Frames kept per cell while the render runs.
constexpr int kSpare = 4;

// 3x5 glyphs, top row first, for the only text a sheet has: times like "12.50 s".
struct Glyph {
    char c;
    uint8_t rows[5];
};
const Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'s', {3, 4, 2, 1, 6}},
};

const Glyph* GlyphOf(char c) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.c == c)
            return &glyph;
    return nullptr;
}

// Draws text in a top-down RGBA image with its top-left corner at (x, y),
// clipped at column `right`.
void DrawText(std::vector<uint8_t>& image, int imageWidth, int x, int y, int right, const char* text) {
    for (; *text && x + 3 * kGlyphScale <= right; ++text, x += 4 * kGlyphScale) {
        const Glyph* glyph = GlyphOf(*text);
        if (!glyph)
            continue;
        for (int row = 0; row < 5 * kGlyphScale; ++row)
            for (int column = 0; column < 3 * kGlyphScale; ++column)
                if (glyph->rows[row / kGlyphScale] & (4 >> (column / kGlyphScale)))
                    std::memset(&image[(static_cast<size_t>(y + row) * imageWidth + x + column) * 4], 230, 3);
    }
}

}  // namespace

ContactSheet::ContactSheet(int cells, int columns, int sheetWidth, int frameWidth, int frameHeight)
    : cells_(std::max(cells, 1)),
      columns_(std::clamp(columns, 1, std::max(cells, 1))),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight) {
    thumbWidth_ = std::max(8, sheetWidth / columns_);
    thumbHeight_ = std::max(8, static_cast<int>(static_cast<long long>(thumbWidth_) * frameHeight / frameWidth));
}

ContactSheet::Cell ContactSheet::Thumbnail(int index, double time, const uint8_t* rgba) const {
    Cell cell{index, time, std::vector<uint8_t>(static_cast<size_t>(thumbWidth_) * thumbHeight_ * 4)};
    SwsContext* scaler = sws_getContext(frameWidth_, frameHeight_, AV_PIX_FMT_RGBA, thumbWidth_, thumbHeight_,
                                        AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler)
        return cell;
    const int sourceStride = frameWidth_ * 4, thumbStride = thumbWidth_ * 4;
    uint8_t* destination = cell.thumbnail.data();
    sws_scale(scaler, &rgba, &sourceStride, 0, frameHeight_, &destination, &thumbStride);
    sws_freeContext(scaler);
    return cell;
}

void ContactSheet::Offer(int index, double time, const uint8_t* rgba) {
    // Beside the kept frames only the last one of the render matters; it is
    // copied as it is and made a thumbnail only if it ends up on the sheet.
    latestIndex_ = index;
    latestTime_ = time;
    if (index % stride_ != 0) {
        latest_.assign(rgba, rgba + static_cast<size_t>(frameWidth_) * frameHeight_ * 4);
        return;
    }
    // A few times the cells at most, so the sheet can still pick frames close
    // to even spacing: when full, every other one goes and the spacing doubles.
    if (static_cast<int>(kept_.size()) == kSpare * cells_) {
        std::vector<Cell> half;
        for (size_t i = 0; i < kept_.size(); i += 2)
            half.push_back(std::move(kept_[i]));
        kept_ = std::move(half);
        stride_ *= 2;
        if (index % stride_ != 0) {
            latest_.assign(rgba, rgba + static_cast<size_t>(frameWidth_) * frameHeight_ * 4);
            return;
        }
    }
    kept_.push_back(Thumbnail(index, time, rgba));
}

// The kept frames nearest to evenly spaced points from the first frame to the
// last, each used once, as many as the cells (or every frame when fewer).
std::vector<const ContactSheet::Cell*> ContactSheet::Chosen(const Cell& latest) const {
    std::vector<const Cell*> candidates;
    for (const Cell& cell : kept_)
        candidates.push_back(&cell);
    if (!kept_.empty() && kept_.back().index != latest.index)
        candidates.push_back(&latest);
    const int count = std::min<int>(cells_, static_cast<int>(candidates.size()));
    std::vector<const Cell*> chosen;
    if (count == 0)
        return chosen;
    const double last = candidates.back()->index;
    size_t next = 0;
    for (int n = 0; n < count; ++n) {
        const double target = count == 1 ? 0.0 : last * n / (count - 1);
        // Leave enough candidates for the cells still to fill.
        const size_t end = candidates.size() - static_cast<size_t>(count - 1 - n);
        size_t best = next;
        for (size_t i = next; i < end; ++i)
            if (std::abs(candidates[i]->index - target) < std::abs(candidates[best]->index - target))
                best = i;
        chosen.push_back(candidates[best]);
        next = best + 1;
    }
    return chosen;
}

std::vector<uint8_t> ContactSheet::Compose(int* width, int* height) const {
    const bool latestKept = kept_.empty() || kept_.back().index == latestIndex_;
    const Cell latest = latestKept ? Cell{latestIndex_, latestTime_, {}}
                                   : Thumbnail(latestIndex_, latestTime_, latest_.data());
    const std::vector<const Cell*> chosen = Chosen(latest);
    const int rows = std::max<int>(1, (static_cast<int>(chosen.size()) + columns_ - 1) / columns_);
    const int cellHeight = thumbHeight_ + kLabelHeight;
    *width = thumbWidth_ * columns_;
    *height = cellHeight * rows;
    // Drawn top-down, as text reads, and flipped to GL's order at the end.
    std::vector<uint8_t> sheet(static_cast<size_t>(*width) * *height * 4, kBackground);
    for (size_t i = 3; i < sheet.size(); i += 4)
        sheet[i] = 255;
    for (size_t n = 0; n < chosen.size(); ++n) {
        const int x0 = static_cast<int>(n % columns_) * thumbWidth_;
        const int y0 = static_cast<int>(n / columns_) * cellHeight;
        const std::vector<uint8_t>& thumb = chosen[n]->thumbnail;
        for (int y = 0; y < thumbHeight_; ++y) {
            // Thumbnails are bottom-up like the frames they come from.
            const uint8_t* in = &thumb[static_cast<size_t>(thumbHeight_ - 1 - y) * thumbWidth_ * 4];
            uint8_t* out = &sheet[(static_cast<size_t>(y0 + y) * *width + x0) * 4];
            for (int x = 0; x < thumbWidth_ * 4; x += 4)
                for (int c = 0; c < 3; ++c)
                    out[x + c] = static_cast<uint8_t>(in[x + c] + kBackground * (255 - in[x + 3]) / 255);
        }
        char label[32];
        std::snprintf(label, sizeof label, "%.2f s", chosen[n]->time);
        DrawText(sheet, *width, x0 + 4, y0 + thumbHeight_ + 3, x0 + thumbWidth_, label);
    }
    FlipRows(sheet.data(), *width, *height);
    return sheet;
}

}  // namespace ffglhost
