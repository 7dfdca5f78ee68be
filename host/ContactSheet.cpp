/*
 * Thins a stream of frames of any length down to evenly spaced thumbnails and lays them out as one
 * labelled RGBA image. Offered frames are filtered by a stride that doubles whenever the store is
 * full, which bounds memory; composing then picks at most the requested number of cells. The even
 * spacing relies on frames being offered with consecutive indices from 0. Input frames and the
 * finished sheet are bottom-up, while drawing in between is top-down.
 */
#include "host/ContactSheet.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/MediaFrame.h"

namespace ffglhost {
namespace {

constexpr int kLabelHeight = 16;
constexpr int kGlyphScale = 2;
constexpr uint8_t kBackground = 32;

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

// Draws text in a top-down RGBA image with its top-left corner at (x, y).
void DrawText(std::vector<uint8_t>& image, int imageWidth, int x, int y, const char* text) {
    // A character advances 8 pixels, three glyph columns and one blank at double size; one without
    // a glyph, like the space, still advances and so leaves a gap.
    for (; *text; ++text, x += 4 * kGlyphScale) {
        const Glyph* glyph = GlyphOf(*text);
        if (!glyph)
            continue;
        // Each glyph bit fills a 2 by 2 block, with mask 4 as the leftmost column; writing three
        // bytes leaves alpha as it was.
        for (int row = 0; row < 5 * kGlyphScale; ++row)
            for (int column = 0; column < 3 * kGlyphScale; ++column)
                if (glyph->rows[row / kGlyphScale] & (4 >> (column / kGlyphScale)))
                    std::memset(&image[(static_cast<size_t>(y + row) * imageWidth + x + column) * 4], 230, 3);
    }
}

}  // namespace

// At least one cell keeps the division in Chosen valid, and columns never exceed cells, so 3 cells
// asked for in 5 columns make 3 wider thumbnails.
ContactSheet::ContactSheet(int cells, int columns, int sheetWidth, int frameWidth, int frameHeight)
    : cells_(std::max(cells, 1)),
      columns_(std::clamp(columns, 1, std::max(cells, 1))),
      frameWidth_(frameWidth),
      frameHeight_(frameHeight) {
    thumbWidth_ = std::max(8, sheetWidth / columns_);
    // The product is widened before dividing so it cannot overflow int; a 320 wide thumbnail of a
    // 1920x1080 frame becomes 180 high.
    thumbHeight_ = std::max(8, static_cast<int>(static_cast<long long>(thumbWidth_) * frameHeight / frameWidth));
}

void ContactSheet::Offer(int index, double time, const uint8_t* rgba) {
    if (index % stride_ != 0)
        return;
    // Twice the cells at most: when full, every other one goes and the spacing doubles.
    if (static_cast<int>(kept_.size()) == 2 * cells_) {
        // With 4 cells and a stride of 1, indices 0 to 7 fill the store; offering 8 keeps 0, 2, 4
        // and 6, makes the stride 2 and then adds 8.
        std::vector<Cell> half;
        for (size_t i = 0; i < kept_.size(); i += 2)
            half.push_back(std::move(kept_[i]));
        kept_ = std::move(half);
        stride_ *= 2;
        // The index passed the old stride only; after a gap in the sequence it may miss the
        // doubled one.
        if (index % stride_ != 0)
            return;
    }
    Cell cell{index, time, std::vector<uint8_t>(static_cast<size_t>(thumbWidth_) * thumbHeight_ * 4)};
    SwsContext* scaler = sws_getContext(frameWidth_, frameHeight_, AV_PIX_FMT_RGBA, thumbWidth_, thumbHeight_,
                                        AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler)
        return;
    // Rows are read as tightly packed, four bytes a pixel, and scaling keeps their bottom-up
    // order.
    const int sourceStride = frameWidth_ * 4, thumbStride = thumbWidth_ * 4;
    uint8_t* destination = cell.thumbnail.data();
    sws_scale(scaler, &rgba, &sourceStride, 0, frameHeight_, &destination, &thumbStride);
    sws_freeContext(scaler);
    kept_.push_back(std::move(cell));
}

// The pointers refer into kept_, so they hold only until the next Offer changes it.
std::vector<const ContactSheet::Cell*> ContactSheet::Chosen() const {
    std::vector<const Cell*> chosen;
    // Rounded up so the count never exceeds cells_: 5 kept for 4 cells gives a step of 2 and picks
    // 0, 2 and 4.
    const size_t step = (kept_.size() + cells_ - 1) / cells_;
    for (size_t i = 0; i < kept_.size(); i += std::max<size_t>(step, 1))
        chosen.push_back(&kept_[i]);
    return chosen;
}

std::vector<uint8_t> ContactSheet::Compose(int* width, int* height) const {
    const std::vector<const Cell*> chosen = Chosen();
    // With nothing kept the sheet is still one row of plain background.
    const int rows = std::max<int>(1, (static_cast<int>(chosen.size()) + columns_ - 1) / columns_);
    const int cellHeight = thumbHeight_ + kLabelHeight;
    *width = thumbWidth_ * columns_;
    *height = cellHeight * rows;
    // Drawn top-down, as text reads, and flipped to GL's order at the end.
    std::vector<uint8_t> sheet(static_cast<size_t>(*width) * *height * 4, kBackground);
    // The fill above also set alpha to the background value; the sheet has to be opaque.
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
            // Colour is taken as premultiplied, so the background is added only for the missing
            // alpha: a fully transparent black pixel becomes 32, an opaque one keeps its colour.
            for (int x = 0; x < thumbWidth_ * 4; x += 4)
                for (int c = 0; c < 3; ++c)
                    out[x + c] = static_cast<uint8_t>(in[x + c] + kBackground * (255 - in[x + 3]) / 255);
        }
        char label[32];
        std::snprintf(label, sizeof label, "%.2f s", chosen[n]->time);
        // Glyphs are 10 pixels high, so an offset of 3 centres them in the 16 pixel label strip.
        DrawText(sheet, *width, x0 + 4, y0 + thumbHeight_ + 3, label);
    }
    FlipRows(sheet.data(), *width, *height);
    return sheet;
}

}  // namespace ffglhost
