// JPEG pictures through libjpeg onto the fixed 216-colour cube, all at once or in slices.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "adverts/PictureDecode.h"

namespace {

// Decodes a JPEG stream into palette indexes on the fixed colour cube, pulling bytes through a
// custom libjpeg source over a CFile. Begin sets up the error handler, the source and the colour
// map, and Continue then writes rows straight into the caller's picture. DecodeJpeg runs both to
// the end in one call. Fatal library errors jump back to the setjmp of whichever of the two
// methods is running, which destroys the decompressor and marks the decoding failed.
const int kLevels[6] = {0, 55, 110, 160, 205, 250};

// libjpeg's fatal errors leave through longjmp; the frames it jumps over hold nothing that
// needs a destructor.
struct JpegError {
    // Must stay the first member: the callbacks cast cinfo->err back to JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    CString* warnings;
};

// libjpeg requires that this never returns. The jump makes the pending setjmp return 1.
void ErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Negative levels are warnings; trace messages are dropped. The length is tested before appending,
// so the text can pass 1000 characters by one message.
void EmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (level >= 0)
        return;
    err->mgr.num_warnings++;
    if (err->warnings && err->warnings->GetLength() < 1000) {
        char text[JMSG_LENGTH_MAX];
        err->mgr.format_message(cinfo, text);
        if (!err->warnings->IsEmpty())
            *err->warnings += "; ";
        *err->warnings += text;
    }
}

// The source over a file object, bounded to the picture's bytes so that a damaged picture never
// runs on into what follows it in the file.
struct JpegCFileSource {
    jpeg_source_mgr pub;
    CFile* file;
    LONGLONG remaining; // -1: to the end of the file
    bool started;
    JOCTET buffer[4096];
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegCFileSource*>(cinfo->src)->started = true;
}

// Refills the buffer with up to 4096 bytes, fewer when the limit is nearer. It never suspends: at
// the end of the data it supplies an end marker instead.
boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegCFileSource*>(cinfo->src);
    UINT want = sizeof src->buffer;
    if (src->remaining >= 0 && (LONGLONG)want > src->remaining)
        want = (UINT)src->remaining;
    UINT n = 0;
    if (want > 0) {
        try {
            n = src->file->Read(src->buffer, want);
        } catch (...) {
            n = 0; // a read error ends the picture as its end would
        }
    }
    if (src->remaining >= 0)
        src->remaining -= n;
    if (n == 0) {
        // The pointer is null only until the first fill, so a stream with no bytes at all is
        // fatal, while one that ends later just gets a warning.
        if (src->started && src->pub.next_input_byte == nullptr)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A made-up end-of-image marker lets libjpeg finish with what it has. These two bytes are
        // not counted against remaining.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

// Skipping 5000 bytes with 1000 buffered drops those, refills with 4096 and steps over 4000,
// leaving 96. A count of zero or less does nothing.
void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegCFileSource*>(cinfo->src);
    while (count > (long)src->pub.bytes_in_buffer) {
        count -= (long)src->pub.bytes_in_buffer;
        FillInput(cinfo);
    }
    if (count > 0) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= (size_t)count;
    }
}

void TermSource(j_decompress_ptr) {}

void AttachSource(j_decompress_ptr cinfo, CFile& file, LONGLONG limit) {
    // The permanent pool lives until jpeg_destroy_decompress, which frees this. No constructor
    // runs, so the fields are set by hand; the empty buffer forces a fill on the first read.
    auto* src = static_cast<JpegCFileSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegCFileSource)));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = &file;
    src->remaining = limit;
    src->started = false;
    cinfo->src = &src->pub;
}

} // namespace

// Built once, on first use. Levels r=1, g=2, b=3 give entry (1 x 6 + 2) x 6 + 3 = 51, RGB(55, 110,
// 160). Entries 216 to 255 stay black.
const std::array<COLORREF, 256>& JpegPalette() {
    static const std::array<COLORREF, 256> palette = [] {
        std::array<COLORREF, 256> p{};
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p[(size_t)((r * 6 + g) * 6 + b)] = RGB(kLevels[r], kLevels[g], kLevels[b]);
        return p;
    }();
    return palette;
}

struct JpegDecoding::Impl {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;
    bool started = false;

    ~Impl() { Destroy(); }
    // Clearing the flags makes a repeated call do nothing and stops Continue from using a
    // destroyed decompressor.
    void Destroy() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        created = started = false;
    }
};

namespace {

// Header, size checks, the cube as colour map and the start of decompression. Runs under the
// caller's setjmp.
bool SetUp(jpeg_decompress_struct& cinfo, IndexedPicture& out) {
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        return false; // no faithful way onto the cube; refused rather than shown wrong
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > (JDIMENSION)kMaxJpegSide ||
        cinfo.image_height > (JDIMENSION)kMaxJpegSide)
        return false;
    // Grey pictures come out as RGB too, so that the cube applies to every picture.
    cinfo.out_color_space = JCS_RGB;
    cinfo.quantize_colors = TRUE;
    cinfo.two_pass_quantize = FALSE;
    cinfo.desired_number_of_colors = 216;
    JSAMPARRAY map =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, (JDIMENSION)216, 3);
    // Must match the order of JpegPalette: i = 51 gives levels 1, 2 and 3 here too.
    for (int i = 0; i < 216; ++i) {
        map[0][i] = (JSAMPLE)kLevels[i / 36];
        map[1][i] = (JSAMPLE)kLevels[i / 6 % 6];
        map[2][i] = (JSAMPLE)kLevels[i % 6];
    }
    // Set after the header is read, which resets these parameters, and before decompression
    // starts, which picks the quantizer.
    cinfo.colormap = map;
    cinfo.actual_number_of_colors = 216;
    jpeg_start_decompress(&cinfo);
    // Each row is written directly into width bytes of the picture, so a pixel must be one index
    // and the width unscaled.
    if (cinfo.output_components != 1 || cinfo.output_width != cinfo.image_width)
        return false;
    out.width = (int)cinfo.output_width;
    out.height = (int)cinfo.output_height;
    out.pixels.assign((size_t)out.width * (size_t)out.height, 0);
    out.palette = JpegPalette();
    return true;
}

} // namespace

JpegDecoding::JpegDecoding() : m_impl(std::make_unique<Impl>()) {}
JpegDecoding::~JpegDecoding() = default;

// The file, the picture and the warnings text are kept by pointer and must outlive the decoding.
// Calling it again drops any decoding in progress.
BOOL JpegDecoding::Begin(CFile& file, LONGLONG limit, IndexedPicture& out, CString* warnings) {
    m_impl->Destroy();
    m_out = &out;
    m_rowsDone = 0;
    m_failed = FALSE;
    out.Clear();
    Impl& d = *m_impl;
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = ErrorExit;
    d.err.mgr.emit_message = EmitMessage;
    d.err.warnings = warnings;
    if (setjmp(d.err.jump)) {
        d.Destroy();
        out.Clear();
        m_failed = TRUE;
        return FALSE;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    AttachSource(&d.cinfo, file, limit);
    if (!SetUp(d.cinfo, out)) {
        d.Destroy();
        out.Clear();
        m_failed = TRUE;
        return FALSE;
    }
    d.started = true;
    return TRUE;
}

BOOL JpegDecoding::Continue() {
    Impl& d = *m_impl;
    if (!d.started || !m_out)
        return FALSE;
    // Begin has returned, so its jump target is no longer valid and each call must set its own.
    if (setjmp(d.err.jump)) {
        d.Destroy();
        m_failed = TRUE;
        return FALSE;
    }
    // A picture of 120 rows stops at 51, 102 and 120; the third call returns FALSE with Failed()
    // still FALSE.
    for (int i = 0; i < kSliceRows && d.cinfo.output_scanline < d.cinfo.output_height; ++i) {
        JSAMPROW row = m_out->pixels.data() + (size_t)d.cinfo.output_scanline * (size_t)m_out->width;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        m_rowsDone = (int)d.cinfo.output_scanline;
    }
    if (d.cinfo.output_scanline < d.cinfo.output_height)
        return TRUE;
    // This may still read input and fail, so Failed() can be TRUE even with every row done.
    jpeg_finish_decompress(&d.cinfo);
    d.Destroy();
    return FALSE;
}

// Unlike the sliced use, a failure here leaves no partial rows.
BOOL DecodeJpeg(CFile& file, LONGLONG limit, IndexedPicture& out, CString* warnings) {
    JpegDecoding decoding;
    if (!decoding.Begin(file, limit, out, warnings))
        return FALSE;
    while (decoding.Continue()) {
    }
    if (decoding.Failed()) {
        out.Clear();
        return FALSE;
    }
    return TRUE;
}
