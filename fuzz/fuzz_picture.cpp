// The input as an advert picture: as FTR frames, as one FTR still and as a JPEG, whole and in
// slices, each bounded to the input's bytes behind a few bytes of something else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "adverts/PictureDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/fuzz_picture_" + std::to_string(getpid()) + ".dat";
    if (size > 1 << 20)
        return 0;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite("advert", 1, 6, f);
    fwrite(data, 1, size, f);
    fwrite("tail", 1, 4, f);
    fclose(f);
    // The same bytes serve as either kind: an FTR signature is what the fuzzer finds or not.
    FtrFrames frames;
    DecodeFtrFrames(path.c_str(), 6, (LONGLONG)size, frames);
    IndexedPicture still;
    DecodeFtrStill(path.c_str(), 6, (LONGLONG)size, still);
    CFile file;
    if (file.Open(path.c_str(), CFile::modeRead)) {
        file.Seek(6, CFile::begin);
        IndexedPicture jpeg;
        CString warnings;
        DecodeJpeg(file, (LONGLONG)size, jpeg, &warnings);
        file.Seek(6, CFile::begin);
        JpegDecoding slices;
        IndexedPicture sliced;
        if (slices.Begin(file, (LONGLONG)size, sliced))
            while (slices.Continue()) {
            }
    }
    return 0;
}
