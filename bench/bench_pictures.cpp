// Advert pictures: our decoding of a large JPEG onto the cube and of a 100-frame FTR banner,
// next to libjpeg decoding the same file onto the same map (djpeg -map's work, without its
// output) and giflib's own decoding of the same stream.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

#include "adverts/PictureDecode.h"

namespace {

// Two encoded pictures feed four benchmarks in pairs, our decoder beside a library one. Dir()
// builds the inputs with a shell command on its first call and keeps the directory name in a
// static, so later calls just return it. The benchmarks open their file anew in the loop, which
// puts file access inside the timing on both sides of a pair. A decode that fails, or a banner
// without exactly 100 frames, is reported through SkipWithError instead of as a speed.
const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/benchpicXXXXXX";
        std::string d = std::string(mkdtemp(tmpl)) + "/";
        std::string cmd =
            "cd '" + d +
            "' && convert rose: -resize 630x365! ppm:- | cjpeg -quality 85 > large.jpg && "
            "convert -size 438x64 gradient:'#1060c0-#f0c020' -font DejaVu-Sans -fill white -pointsize 28 "
            "-annotate +20+40 Hirdetes "
            "base.gif && for i in $(seq 0 99); do convert base.gif -roll +$((i*4))+0 f$(printf %03d $i).gif; "
            "done && gifsicle -d 5 f0*.gif > banner.gif && rm f0*.gif && "
            "python3 -c \"b=open('banner.gif','rb').read();open('banner.ftr','wb').write(b'FTR'+b[3:])\"";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        return d;
    }();
    return dir;
}

void OurJpeg(benchmark::State& state) {
    std::string path = Dir() + "large.jpg";
    for (auto _ : state) {
        CFile file;
        file.Open(path.c_str(), CFile::modeRead);
        IndexedPicture pic;
        if (!DecodeJpeg(file, -1, pic))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pic.pixels.data());
    }
}
BENCHMARK(OurJpeg)->Unit(benchmark::kMillisecond);

// mgr has to stay the first member: libjpeg knows just the address of mgr, and Exit casts that
// address back to Jerr to reach jump.
struct Jerr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return. The jump lands in LibjpegMap's setjmp, which
// then yields 1.
void Exit(j_common_ptr c) {
    longjmp(reinterpret_cast<Jerr*>(c->err)->jump, 1);
}

void LibjpegMap(benchmark::State& state) {
    std::string path = Dir() + "large.jpg";
    const int levels[6] = {0, 55, 110, 160, 205, 250};
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        Jerr err;
        cinfo.err = jpeg_std_error(&err.mgr);
        // This must follow jpeg_std_error, which fills in the default handler that ends the
        // process.
        err.mgr.error_exit = Exit;
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&cinfo);
            fclose(f);
            state.SkipWithError("decode failed");
            break;
        }
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        // Set after the header is read, because jpeg_read_header puts defaults in these fields,
        // and before decompression starts. Quantizing makes the output one map index per pixel.
        cinfo.out_color_space = JCS_RGB;
        cinfo.quantize_colors = TRUE;
        // Memory from the image pool belongs to the decoder and goes with it, so the map is not
        // freed here.
        JSAMPARRAY map = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE, 216, 3);
        // Index i is red * 36 + green * 6 + blue, with six levels each. For i = 100 the level
        // numbers are 2, 4 and 4, giving 110, 205, 205.
        for (int i = 0; i < 216; ++i) {
            map[0][i] = (JSAMPLE)levels[i / 36];
            map[1][i] = (JSAMPLE)levels[i / 6 % 6];
            map[2][i] = (JSAMPLE)levels[i % 6];
        }
        cinfo.colormap = map;
        cinfo.actual_number_of_colors = 216;
        jpeg_start_decompress(&cinfo);
        // output_width and output_height are valid once decompression has started.
        std::vector<JSAMPLE> out((size_t)cinfo.output_width * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            // jpeg_read_scanlines advances output_scanline, so the row address is worked out again
            // for the next line.
            JSAMPROW row = out.data() + (size_t)cinfo.output_scanline * cinfo.output_width;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(LibjpegMap)->Unit(benchmark::kMillisecond);

void OurFtrBanner(benchmark::State& state) {
    std::string path = Dir() + "banner.ftr";
    for (auto _ : state) {
        FtrFrames frames;
        if (!DecodeFtrFrames(path.c_str(), 0, -1, frames) || frames.frames.size() != 100)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frames.frames.data());
    }
}
BENCHMARK(OurFtrBanner)->Unit(benchmark::kMillisecond);

void GiflibSlurp(benchmark::State& state) {
    std::string path = Dir() + "banner.gif";
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        // The order matters: ImageCount covers the whole stream once DGifSlurp has read it.
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != 100)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(gif);
        DGifCloseFile(gif, &error);
    }
}
BENCHMARK(GiflibSlurp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
