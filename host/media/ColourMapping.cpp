#include "host/media/ColourMapping.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "host/media/MediaFrame.h"

namespace ffglhost {
namespace {

// ITU-R BT.2408's HDR reference white, where cameras and graders put diffuse
// white and where SDR white goes when SDR is carried in HDR: it becomes SDR
// white again, so the picture keeps its brightness.
constexpr double kReferenceWhiteNits = 203.0;
// HLG is defined for a 1000-nit display (BT.2100), and HDR10 is mostly
// mastered at 1000 nits: the peak of footage that does not say its own.
constexpr double kNominalPeakNits = 1000.0;
// The mobius curve is linear up to this fraction of reference white and
// rolls off above it; BT.2390's EETF starts its roll-off near there for a
// 1000-nit source on a 203-nit white, so skin and mid-tones keep their
// contrast while highlights keep some detail.
constexpr double kKnee = 0.5;

// Primaries that differ from BT.709's enough to show, and their names.
// BT.601's 625- and 525-line primaries lie within 0.01 of BT.709's in x and
// y, so only colours at the edge of the gamut move, and SD encoders tag
// them whatever the footage was graded on: SD footage keeps the own
// conversion, as ordinary footage must.
struct Wide {
    int primaries;
    const char* name;
};
constexpr Wide kWide[] = {
    {AVCOL_PRI_BT2020, "BT.2020"},      {AVCOL_PRI_SMPTE432, "Display P3"}, {AVCOL_PRI_SMPTE431, "DCI-P3"},
    {AVCOL_PRI_BT470M, "BT.470 System M"}, {AVCOL_PRI_FILM, "film (Illuminant C)"}, {AVCOL_PRI_EBU3213, "EBU 3213"},
};

const Wide* WideOf(int primaries) {
    for (const Wide& wide : kWide)
        if (wide.primaries == primaries)
            return &wide;
    return nullptr;
}

bool In(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Primaries libzimg converts from (all H.273 names but XYZ, whose footage
// swscale already takes to RGB).
bool Known(int primaries) {
    return WideOf(primaries) || In(primaries, {AVCOL_PRI_BT709, AVCOL_PRI_BT470BG, AVCOL_PRI_SMPTE170M,
                                               AVCOL_PRI_SMPTE240M});
}

// "BT.2020 primaries (bt2020)", for the note: a name people use, then the tag.
std::string PrimariesText(int primaries, bool tagged) {
    const Wide* wide = WideOf(primaries);
    const std::string tag = av_color_primaries_name(static_cast<AVColorPrimaries>(primaries));
    const std::string name = wide ? wide->name : primaries == AVCOL_PRI_BT709 ? "BT.709" : "";
    if (!tagged)
        return name + " primaries (untagged, taken as HDR's)";
    return name.empty() ? tag + " primaries" : name + " primaries (" + tag + ")";
}

bool IsHdr(int transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

// The matrix as zscale takes it: the tag where libzimg knows it, else what
// players guess (BT.2020 for wide or HDR footage, else by size).
int MatrixOf(const StreamColour& c, bool wide) {
    if (c.rgb)
        return AVCOL_SPC_RGB;
    if (In(c.matrix, {AVCOL_SPC_BT709, AVCOL_SPC_FCC, AVCOL_SPC_BT470BG, AVCOL_SPC_SMPTE170M, AVCOL_SPC_SMPTE240M,
                      AVCOL_SPC_YCGCO, AVCOL_SPC_BT2020_NCL, AVCOL_SPC_BT2020_CL, AVCOL_SPC_CHROMA_DERIVED_NCL,
                      AVCOL_SPC_CHROMA_DERIVED_CL, AVCOL_SPC_ICTCP}))
        return c.matrix;
    return wide ? AVCOL_SPC_BT2020_NCL : YuvMatrixOf(AVCOL_SPC_UNSPECIFIED, c.width, c.height);
}

// An SDR transfer as zscale takes it, to work in linear light by; the
// output keeps it, as only the primaries change.
int SdrTransferOf(int transfer) {
    return In(transfer, {AVCOL_TRC_BT709, AVCOL_TRC_GAMMA22, AVCOL_TRC_GAMMA28, AVCOL_TRC_SMPTE170M, AVCOL_TRC_LINEAR,
                         AVCOL_TRC_LOG, AVCOL_TRC_LOG_SQRT, AVCOL_TRC_IEC61966_2_4, AVCOL_TRC_IEC61966_2_1,
                         AVCOL_TRC_BT2020_10, AVCOL_TRC_BT2020_12})
               ? transfer
               : AVCOL_TRC_BT709;
}

std::string Text(const char* format, double a, double b = 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

StreamColour ColourOf(const AVStream& stream) {
    const AVCodecParameters& p = *stream.codecpar;
    StreamColour c;
    c.matrix = p.color_space;
    c.transfer = p.color_trc;
    c.primaries = p.color_primaries;
    c.fullRange = p.color_range == AVCOL_RANGE_JPEG;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
    c.rgb = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    c.alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    c.width = p.width;
    c.height = p.height;
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
    const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
    if (light && light->MaxCLL > 0)
        c.peakNits = light->MaxCLL;
    else if (mastering && mastering->has_luminance && mastering->max_luminance.num > 0)
        c.peakNits = av_q2d(mastering->max_luminance);
    return c;
}

ColourMapping MappingFor(const StreamColour& c) {
    const bool hdr = IsHdr(c.transfer);
    const Wide* wide = WideOf(c.primaries);
    if (!hdr && !wide)
        return {};
    // HDR that does not name its primaries (or names ones libzimg does not
    // know) is BT.2020, as HDR is made.
    const int primaries = Known(c.primaries) ? c.primaries : AVCOL_PRI_BT2020;
    const int matrix = MatrixOf(c, hdr || primaries == AVCOL_PRI_BT2020);
    // The stream's own codes go in as they are: libzimg's are H.273's, as
    // FFmpeg's are. Chroma is upsampled with the bicubic kernel the own
    // conversion uses (B = 0, C = 0.6).
    char in[160];
    std::snprintf(in, sizeof in, "zscale=min=%d:rin=%s:pin=%d:filter=bicubic:param_a=0:param_b=0.6", matrix,
                  c.rgb || c.fullRange ? "full" : "limited", primaries);
    const char* floats = c.alpha ? "gbrapf32le" : "gbrpf32le";
    const char* bytes = c.alpha ? "gbrap" : "gbrp";
    const std::string primariesText = PrimariesText(primaries, primaries == c.primaries);
    ColourMapping mapping;
    if (!hdr) {
        const int transfer = SdrTransferOf(c.transfer);
        mapping.chain = std::string(in) + ":tin=" + std::to_string(transfer) + ":p=1:t=" + std::to_string(transfer) +
                        ":r=full," + "format=" + bytes;
        mapping.what = "SDR with " + primariesText + ": converted to BT.709 primaries";
        return mapping;
    }
    // In linear light with reference white at 1.0: the primaries are
    // converted, the highlights above the knee rolled off to SDR white at
    // the peak, then BT.709's transfer is applied.
    const double peakNits =
        c.transfer == AVCOL_TRC_ARIB_STD_B67 || c.peakNits <= 0.0 ? kNominalPeakNits : c.peakNits;
    const double peak = std::max(peakNits, kReferenceWhiteNits) / kReferenceWhiteNits;
    mapping.chain = std::string(in) + ":tin=" + std::to_string(c.transfer) + ":p=1:t=linear" +
                    Text(":npl=%g", kReferenceWhiteNits) + ",format=" + floats +
                    Text(",tonemap=tonemap=mobius:param=%g:peak=%.4f", kKnee, peak) +
                    ",zscale=pin=1:tin=linear:p=1:t=1:r=full,format=" + bytes;
    const char* transferName = av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(c.transfer));
    mapping.what = std::string("HDR, ") + (c.transfer == AVCOL_TRC_SMPTE2084 ? "PQ" : "HLG") + " (" + transferName +
                   "), " + primariesText + ": tone-mapped to SDR BT.709 (mobius curve, reference white " +
                   Text("%g nits, peak %g nits)", kReferenceWhiteNits, peakNits);
    return mapping;
}

}  // namespace ffglhost
