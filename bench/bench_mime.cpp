// Our MIME parser against GMime 3, on two corpora: the edge-case files of the test corpus, and
// mail in the shapes and sizes of real mail (made by tests/mailsec/make_real_corpus.py). Both
// sides do the same work per mail: the header texts decoded, every leaf part's content decoded
// into memory, text converted from its charset into Windows-1250 (GMime through iconv, with the
// descriptors kept open), the part names read. Then a run of huge mails one after the other:
// throughput per mail, and the peak memory that a parse takes beyond the mail's own text.
//
// Our side runs three ways: the mail parsed where it lies (ParseText, as GMime's stream reads it),
// copied into the parser first (AddText), and handed over line by line after a reservation of
// its size, as the POP3 session does. Runs are alternated, each side in turn, five times; the
// figures are medians.
//
// Peak memory is measured twice: as the growth of the resident set (the kernel's count, which
// lags by some pages and so blurs small mails), and in bench_mime_heap, the same file built with
// SIRKANTO_COUNT_HEAP, as the exact bytes live at once: every allocation and page mapping
// counted as it comes and goes, whether written yet or only reserved. That binary only measures
// memory, so that the counting never weighs on the throughput figures.
#include <gmime/gmime.h>
#include <iconv.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef SIRKANTO_COUNT_HEAP
#include <sys/mman.h>
#include <sys/syscall.h>

#include <atomic>

// The bytes live at once, counted in malloc and its kin and in page mappings made through mmap;
// each call goes on to glibc's own.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace heapcount {
std::atomic<long> live{0}, peak{0};
inline void Add(long n) {
    long v = live.fetch_add(n, std::memory_order_relaxed) + n;
    long p = peak.load(std::memory_order_relaxed);
    while (v > p && !peak.compare_exchange_weak(p, v, std::memory_order_relaxed)) {
    }
}
inline void* Took(void* p) {
    if (p)
        Add((long)malloc_usable_size(p));
    return p;
}
inline long Pages(size_t n) {
    return (long)((n + 4095) & ~(size_t)4095);
}
} // namespace heapcount

extern "C" {
void* malloc(size_t n) {
    return heapcount::Took(__libc_malloc(n));
}
void free(void* p) {
    if (p)
        heapcount::Add(-(long)malloc_usable_size(p));
    __libc_free(p);
}
void* calloc(size_t n, size_t size) {
    return heapcount::Took(__libc_calloc(n, size));
}
void* realloc(void* p, size_t n) {
    long old = p ? (long)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q)
        heapcount::Add((long)malloc_usable_size(q) - old);
    else if (p && n == 0)
        heapcount::Add(-old);
    return q;
}
void* memalign(size_t align, size_t n) {
    return heapcount::Took(__libc_memalign(align, n));
}
void* aligned_alloc(size_t align, size_t n) {
    return heapcount::Took(__libc_memalign(align, n));
}
int posix_memalign(void** out, size_t align, size_t n) {
    void* p = heapcount::Took(__libc_memalign(align, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) {
    return heapcount::Took(__libc_memalign(4096, n));
}
void* pvalloc(size_t n) {
    return heapcount::Took(__libc_memalign(4096, (n + 4095) & ~(size_t)4095));
}
void* mmap(void* addr, size_t n, int prot, int flags, int fd, off_t offset) {
    void* p = (void*)syscall(SYS_mmap, addr, n, prot, flags, fd, offset);
    if (p != MAP_FAILED)
        heapcount::Add(heapcount::Pages(n));
    return p;
}
int munmap(void* addr, size_t n) {
    int r = (int)syscall(SYS_munmap, addr, n);
    if (r == 0)
        heapcount::Add(-heapcount::Pages(n));
    return r;
}
}
#endif

#include "core/MailRecord.h"
#include "mailsec/Pop3Client.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
    std::string name;
    std::vector<std::string> mails;
    size_t bytes = 0;
    size_t distinct = 0; // the files; the mails after them repeat them
};

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The files of a folder, repeated until the corpus holds at least the given bytes.
Corpus Load(const std::string& name, const std::string& dir, size_t atLeast) {
    Corpus c;
    c.name = name;
    std::vector<fs::path> paths;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".eml")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> files;
    for (auto& p : paths)
        files.push_back(ReadFile(p));
    if (files.empty()) {
        fprintf(stderr, "no mail in %s\n", dir.c_str());
        exit(1);
    }
    c.distinct = files.size();
    while (c.bytes < atLeast)
        for (auto& m : files) {
            c.mails.push_back(m);
            c.bytes += m.size();
        }
    return c;
}

void Run(const std::string& command) {
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "failed: %s\n", command.c_str());
        exit(1);
    }
}

// The peak resident memory since the last reset, in bytes. Free memory that the allocator
// keeps goes back first, so that what a parse takes shows as growth.
void ResetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakResident() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return 0;
}

long Resident() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return 0;
}

size_t Sum(MailRecord* mail) {
    size_t sink = mail->m_subject.GetLength() + mail->m_from.GetLength() + mail->m_to.GetLength() +
                  mail->m_body.GetLength() + (size_t)mail->m_date.m_day;
    if (mail->m_parts)
        for (POSITION pos = mail->m_parts->GetHeadPosition(); pos;) {
            AttachmentRecord* part = mail->m_parts->GetNext(pos);
            sink += part->m_size + part->m_fileName.GetLength();
        }
    delete mail;
    return sink;
}

// The mail read where it lies, as GMime's side reads it.
size_t ParseOurs(const std::string& raw) {
    static CPop3Client parser;
    return Sum(parser.ParseText(raw.data(), raw.size(), TRUE, nullptr));
}

// The mail copied into the parser's line list first.
size_t ParseOursCopied(const std::string& raw) {
    static CPop3Client parser;
    parser.AddText(raw.data(), raw.size());
    return Sum(parser.ParseMail(TRUE, nullptr));
}

// The mail's lines handed over one by one after a reservation of its size, as the POP3 session
// does with the lines off the wire; the split into lines counts too.
size_t ParseOursByLines(const std::string& raw) {
    static CPop3Client parser;
    parser.m_lines.Reserve(raw.size(), raw.size() / 32);
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        const char* lf = (const char*)memchr(p, '\n', (size_t)(end - p));
        const char* stop = lf ? lf : end;
        size_t n = (size_t)(stop - p);
        if (n && p[n - 1] == '\r')
            --n;
        parser.m_lines.Add(std::string_view(p, n));
        p = lf ? lf + 1 : end;
    }
    return Sum(parser.ParseMail(TRUE, nullptr));
}

// iconv descriptors into Windows-1250 by charset, opened once.
iconv_t Converter(const char* charset) {
    static std::map<std::string, iconv_t> open;
    std::string key = charset;
    for (char& c : key)
        c = (char)tolower((unsigned char)c);
    auto it = open.find(key);
    if (it == open.end())
        it = open.emplace(key, iconv_open("CP1250", key.c_str())).first;
    return it->second;
}

size_t ConvertWithIconv(const char* charset, GByteArray* text, std::string& out) {
    iconv_t cd = Converter(charset);
    if (cd == (iconv_t)-1)
        return text->len;
    out.resize(text->len);
    char* in = (char*)text->data;
    size_t inLeft = text->len;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != (size_t)-1)
            break;
        if (errno == E2BIG || outLeft == 0)
            break;
        // What Windows-1250 lacks, or a broken sequence: one '?' and on.
        *o++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    return out.size() - outLeft;
}

void DecodePart(GMimeObject*, GMimeObject* part, gpointer data) {
    size_t& sink = *static_cast<size_t*>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content) {
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, out);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        sink += bytes->len;
        GMimeContentType* type = g_mime_object_get_content_type(part);
        if (g_mime_content_type_is_type(type, "text", "*")) {
            const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
            if (charset) {
                static std::string converted;
                sink += ConvertWithIconv(charset, bytes, converted);
            }
        }
        g_object_unref(out);
    }
    if (const char* name = g_mime_part_get_filename(GMIME_PART(part)))
        sink += strlen(name);
}

size_t ParseGMime(const std::string& raw);

struct Side {
    const char* name;
    size_t (*parse)(const std::string&);
};
// Ours in place first: the same work as GMime's.
const Side kSides[] = {{"Sirkanto", ParseOurs},
                       {"Sirkanto copied", ParseOursCopied},
                       {"Sirkanto by lines", ParseOursByLines},
                       {"GMime", ParseGMime}};
constexpr size_t kSideCount = sizeof kSides / sizeof kSides[0];

size_t ParseGMime(const std::string& raw) {
    size_t sink = 0;
    // The stream reads the mail where it lies, as our parser's caller hands it over.
    GByteArray* array = g_byte_array_new();
    array->data = (guint8*)raw.data();
    array->len = (guint)raw.size();
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) {
        if (const char* subject = g_mime_message_get_subject(message))
            sink += strlen(subject);
        InternetAddressList* lists[] = {g_mime_message_get_from(message), g_mime_message_get_to(message),
                                        g_mime_message_get_cc(message), g_mime_message_get_reply_to(message)};
        for (InternetAddressList* list : lists)
            if (list) {
                char* text = internet_address_list_to_string(list, nullptr, FALSE);
                sink += text ? strlen(text) : 0;
                g_free(text);
            }
        if (GDateTime* date = g_mime_message_get_date(message))
            sink += (size_t)g_date_time_get_day_of_month(date);
        g_mime_message_foreach(message, DecodePart, &sink);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    array->data = nullptr;
    array->len = 0;
    g_byte_array_free(array, TRUE);
    return sink;
}

template <class Parse> double Seconds(const Corpus& c, Parse parse, size_t& sink) {
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& m : c.mails)
        sink += parse(m);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Compare(const Corpus& c) {
    size_t sink = 0;
    // A warm-up of each, then five alternating runs.
    for (const Side& side : kSides)
        Seconds(c, side.parse, sink);
    std::vector<double> rates[kSideCount];
    for (int i = 0; i < 5; ++i)
        for (size_t k = 0; k < kSideCount; ++k)
            rates[k].push_back(c.bytes / Seconds(c, kSides[k].parse, sink) / 1048576.0);
    double gmime = Median(rates[kSideCount - 1]);
    printf("%-10s %5zu mails %7.1f MB: GMime %7.1f MB/s  (sink %zu)\n", c.name.c_str(), c.mails.size(),
           c.bytes / 1048576.0, gmime, sink % 10);
    for (size_t k = 0; k + 1 < kSideCount; ++k)
        printf("    %-18s %7.1f MB/s, ratio %.2f\n", kSides[k].name, Median(rates[k]),
               Median(rates[k]) / gmime);
}

// The largest peak of one parse beyond the memory before it, over the mail's size.
template <class Parse> double PeakRatio(const std::string& mail, Parse parse) {
    size_t sink = 0;
#ifdef SIRKANTO_COUNT_HEAP
    long before = heapcount::live.load();
    heapcount::peak.store(before);
    sink += parse(mail);
    long peak = heapcount::peak.load();
#else
    ResetPeak();
    long before = Resident();
    sink += parse(mail);
    long peak = PeakResident();
#endif
    (void)sink;
    return (double)(peak - before) / (double)mail.size();
}

#ifdef SIRKANTO_COUNT_HEAP
const char* const kPeakMeasure = "bytes live at once";
#else
const char* const kPeakMeasure = "resident set";
#endif

// The worst peak per band of mail sizes, each distinct mail measured three times; below a few
// kilobytes the figure is within a page or two of noise.
void PeakOverCorpus(const Corpus& c, bool detail) {
    struct Band {
        const char* name;
        size_t below;
        double worst[kSideCount] = {};
        size_t mails = 0;
    };
    Band bands[] = {
        {"<100 KB", 100u << 10}, {"100 KB-1 MB", 1u << 20}, {"1-2 MB", 2u << 20}, {"2-10 MB", 10u << 20}};
    // A pass unmeasured, so that what a first use loads (a charset's tables) does not count.
    for (size_t k = 0; k < c.distinct; ++k)
        for (const Side& side : kSides)
            PeakRatio(c.mails[k], side.parse);
    for (size_t k = 0; k < c.distinct; ++k) {
        const std::string& m = c.mails[k];
        Band* band = nullptr;
        for (Band& b : bands)
            if (m.size() < b.below) {
                band = &b;
                break;
            }
        if (!band)
            continue;
        double worst[kSideCount] = {};
        for (int i = 0; i < 3; ++i)
            for (size_t s = 0; s < kSideCount; ++s)
                worst[s] = std::max(worst[s], PeakRatio(m, kSides[s].parse));
        if (detail) {
            printf("  %8zu bytes:", m.size());
            for (size_t s = 0; s < kSideCount; ++s)
                printf(" %s %.3f", kSides[s].name, worst[s]);
            printf("\n");
        }
        for (size_t s = 0; s < kSideCount; ++s)
            band->worst[s] = std::max(band->worst[s], worst[s]);
        ++band->mails;
    }
    printf("%-10s peak memory (%s) over the mail's size, worst per band:\n", c.name.c_str(), kPeakMeasure);
    for (const Band& b : bands) {
        printf("  %-12s %4zu mails:", b.name, b.mails);
        for (size_t s = 0; s < kSideCount; ++s)
            printf(" %s %.2f%s", kSides[s].name, b.worst[s], s + 1 < kSideCount ? "," : "\n");
    }
}

void HugeRun(const std::string& generator, const std::string& dir) {
    for (double mb : {18.0, 72.0}) {
        std::string path = dir + "/huge_" + std::to_string((int)mb) + ".eml";
        Run("python3 " + generator + " --huge " + std::to_string(mb) + " " + path);
        std::string mail = ReadFile(path);
        fs::remove(path);
        for (const Side& side : kSides) {
            std::vector<double> rates;
            double peak = 0;
            size_t sink = 0;
            for (int i = 0; i < 8; ++i) {
                ResetPeak();
                long before = Resident();
                auto t0 = std::chrono::steady_clock::now();
                sink += side.parse(mail);
                double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                peak = std::max(peak, (double)(PeakResident() - before) / (double)mail.size());
                rates.push_back(mail.size() / s / 1048576.0);
            }
            printf("huge %4.0f MB x8 %-18s: first %7.1f MB/s, last %7.1f MB/s, median %7.1f MB/s, "
                   "slowest %7.1f MB/s, peak memory %.2f x the mail\n",
                   mail.size() / 1048576.0, side.name, rates.front(), rates.back(), Median(rates),
                   *std::min_element(rates.begin(), rates.end()), peak);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // "--profile": only our side (in place) on the real-shape corpus, for a profiler; "--peak":
    // only the peak memory per band, each mail's figure too; "--bands": only the bands.
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool profile = mode == "--profile";
    g_mime_init();
    const std::string corpusDir = SIRKANTO_CORPUS_DIR;
    const std::string generator = corpusDir + "/../make_real_corpus.py";
    const std::string tmp = fs::temp_directory_path().string() + "/bench_mime_" + std::to_string(getpid());
    fs::create_directories(tmp);
    Run("python3 " + generator + " " + tmp + "/real");
    Corpus edge = Load("edge-case", corpusDir, 100u << 20);
    Corpus real = Load("real-shape", tmp + "/real", 100u << 20);
    if (profile) {
        size_t sink = 0;
        for (int i = 0; i < 10; ++i)
            printf("%.1f MB/s\n", real.bytes / Seconds(real, ParseOurs, sink) / 1048576.0);
        fs::remove_all(tmp);
        return (int)(sink & 0);
    }
    if (mode == "--peak" || mode == "--bands") {
        PeakOverCorpus(real, mode == "--peak");
        fs::remove_all(tmp);
        return 0;
    }
    Compare(edge);
    Compare(real);
    PeakOverCorpus(real, false);
    // The exact count beside the kernel's, from the counting build next to this one.
    std::string heap = fs::path(argv[0]).parent_path() / "bench_mime_heap";
    fflush(stdout);
    if (fs::exists(heap))
        Run(heap + " --bands");
    HugeRun(generator, tmp);
    fs::remove_all(tmp);
    g_mime_shutdown();
    return 0;
}
