// Our MIME parser against GMime 3, on two corpora: the edge-case files of the test corpus, and
// mail in the shapes and sizes of real mail (made by tests/mailsec/make_real_corpus.py). Both
// sides do the same work per mail: the header texts decoded, every leaf part's content decoded
// into memory, text converted from its charset into Windows-1250 (GMime through iconv, with the
// descriptors kept open), the part names read. Then a run of huge mails one after the other:
// throughput per mail, and the peak memory that a parse takes beyond the mail's own text.
//
// Runs are alternated, ours then GMime's, five times; the figures are medians.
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

#include "core/MailRecord.h"
#include "mailsec/Pop3Client.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
    std::string name;
    std::vector<std::string> mails;
    size_t bytes = 0;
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

size_t ParseOurs(const std::string& raw) {
    static CPop3Client parser;
    size_t sink = 0;
    parser.AddText(raw.data(), raw.size());
    MailRecord* mail = parser.ParseMail(TRUE, nullptr);
    sink += mail->m_subject.GetLength() + mail->m_from.GetLength() + mail->m_to.GetLength() +
            mail->m_body.GetLength() + (size_t)mail->m_date.m_day;
    if (mail->m_parts)
        for (POSITION pos = mail->m_parts->GetHeadPosition(); pos;) {
            AttachmentRecord* part = mail->m_parts->GetNext(pos);
            sink += part->m_size + part->m_fileName.GetLength();
        }
    delete mail;
    return sink;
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
    Seconds(c, ParseOurs, sink);
    Seconds(c, ParseGMime, sink);
    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(c.bytes / Seconds(c, ParseOurs, sink) / 1048576.0);
        theirs.push_back(c.bytes / Seconds(c, ParseGMime, sink) / 1048576.0);
    }
    double o = Median(ours), t = Median(theirs);
    printf("%-10s %5zu mails %7.1f MB: Sirkanto %7.1f MB/s, GMime %7.1f MB/s, ratio %.2f  (sink %zu)\n",
           c.name.c_str(), c.mails.size(), c.bytes / 1048576.0, o, t, o / t, sink % 10);
}

// The largest peak of one parse beyond the resident memory before it, over the mail's size.
template <class Parse> double PeakRatio(const std::string& mail, Parse parse) {
    size_t sink = 0;
    ResetPeak();
    long before = Resident();
    sink += parse(mail);
    long peak = PeakResident();
    (void)sink;
    return (double)(peak - before) / (double)mail.size();
}

void PeakOverCorpus(const Corpus& c) {
    // The biggest mails say the most; small ones are within the page size of noise.
    std::vector<const std::string*> big;
    for (const std::string& m : c.mails)
        if (m.size() > (1u << 20))
            big.push_back(&m);
    double ours = 0, theirs = 0;
    for (const std::string* m : big) {
        ours = std::max(ours, PeakRatio(*m, ParseOurs));
        theirs = std::max(theirs, PeakRatio(*m, ParseGMime));
    }
    printf("%-10s peak memory over the mail's size (mails over 1 MB, worst): Sirkanto %.2f, GMime %.2f\n",
           c.name.c_str(), ours, theirs);
}

void HugeRun(const std::string& generator, const std::string& dir) {
    for (double mb : {18.0, 72.0}) {
        std::string path = dir + "/huge_" + std::to_string((int)mb) + ".eml";
        Run("python3 " + generator + " --huge " + std::to_string(mb) + " " + path);
        std::string mail = ReadFile(path);
        fs::remove(path);
        for (int side = 0; side < 2; ++side) {
            std::vector<double> rates;
            double peak = 0;
            size_t sink = 0;
            for (int i = 0; i < 8; ++i) {
                ResetPeak();
                long before = Resident();
                auto t0 = std::chrono::steady_clock::now();
                sink += side == 0 ? ParseOurs(mail) : ParseGMime(mail);
                double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                peak = std::max(peak, (double)(PeakResident() - before) / (double)mail.size());
                rates.push_back(mail.size() / s / 1048576.0);
            }
            printf("huge %4.0f MB x8 %-8s: first %7.1f MB/s, last %7.1f MB/s, median %7.1f MB/s, "
                   "slowest %7.1f MB/s, peak memory %.2f x the mail\n",
                   mail.size() / 1048576.0, side == 0 ? "Sirkanto" : "GMime", rates.front(), rates.back(),
                   Median(rates), *std::min_element(rates.begin(), rates.end()), peak);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // "--profile": only our side on the real-shape corpus, for a profiler.
    const bool profile = argc > 1 && std::string(argv[1]) == "--profile";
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
    Compare(edge);
    Compare(real);
    PeakOverCorpus(real);
    HugeRun(generator, tmp);
    fs::remove_all(tmp);
    g_mime_shutdown();
    return 0;
}
