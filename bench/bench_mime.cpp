// Parses the MIME test corpus, repeated to over 100 MB, with our parser and with GMime 3, and
// reports both throughputs and their ratio. Both sides do the same work per mail: the header
// texts decoded, every part's content decoded into memory, the part names read.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/MailRecord.h"
#include "mailsec/Pop3Client.h"

namespace {

const size_t kTargetBytes = 100u << 20;

struct Corpus {
    std::vector<std::string> mails;
    size_t bytes = 0;
};

const Corpus& GetCorpus() {
    static Corpus corpus = [] {
        Corpus c;
        std::vector<std::string> files;
        for (auto& e : std::filesystem::directory_iterator(SIRKANTO_CORPUS_DIR))
            if (e.path().extension() == ".eml") {
                std::ifstream f(e.path(), std::ios::binary);
                std::stringstream s;
                s << f.rdbuf();
                files.push_back(s.str());
            }
        if (files.empty()) {
            fprintf(stderr, "no corpus in %s\n", SIRKANTO_CORPUS_DIR);
            exit(1);
        }
        while (c.bytes < kTargetBytes)
            for (auto& m : files) {
                c.mails.push_back(m);
                c.bytes += m.size();
            }
        return c;
    }();
    return corpus;
}

void BM_Sirkanto(benchmark::State& state) {
    const Corpus& corpus = GetCorpus();
    CPop3Client parser;
    size_t sink = 0;
    for (auto _ : state) {
        for (const std::string& raw : corpus.mails) {
            parser.AddText(raw.data(), raw.size());
            MailRecord* mail = parser.ParseMail(TRUE, nullptr);
            sink += mail->m_subject.GetLength() + mail->m_body.GetLength();
            if (mail->m_parts)
                for (POSITION pos = mail->m_parts->GetHeadPosition(); pos;) {
                    AttachmentRecord* part = mail->m_parts->GetNext(pos);
                    sink += part->m_size + part->m_fileName.GetLength();
                }
            delete mail;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
}

void DecodePart(GMimeObject*, GMimeObject* part, gpointer data) {
    size_t& sink = *static_cast<size_t*>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content) {
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(content, out);
        sink += (size_t)g_mime_stream_length(out);
        g_object_unref(out);
    }
    if (const char* name = g_mime_part_get_filename(GMIME_PART(part)))
        sink += strlen(name);
}

void BM_GMime(benchmark::State& state) {
    const Corpus& corpus = GetCorpus();
    size_t sink = 0;
    for (auto _ : state) {
        for (const std::string& raw : corpus.mails) {
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message) {
                if (const char* subject = g_mime_message_get_subject(message))
                    sink += strlen(subject);
                InternetAddressList* lists[] = {
                    g_mime_message_get_from(message), g_mime_message_get_to(message),
                    g_mime_message_get_cc(message), g_mime_message_get_reply_to(message)};
                for (InternetAddressList* list : lists)
                    if (list) {
                        char* text = internet_address_list_to_string(list, nullptr, FALSE);
                        sink += text ? strlen(text) : 0;
                        g_free(text);
                    }
                g_mime_message_foreach(message, DecodePart, &sink);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.bytes);
}

BENCHMARK(BM_Sirkanto)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GMime)->Unit(benchmark::kMillisecond)->MinTime(3);

// Keeps the throughput of each run for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                m_rates[r.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    g_mime_init();
    benchmark::Initialize(&argc, argv);
    GetCorpus();
    printf("corpus: %zu mails, %.1f MB\n", GetCorpus().mails.size(), GetCorpus().bytes / 1048576.0);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, theirs = 0;
    for (auto& [name, rate] : reporter.m_rates) {
        if (name.rfind("BM_Sirkanto", 0) == 0)
            ours = rate;
        if (name.rfind("BM_GMime", 0) == 0)
            theirs = rate;
    }
    if (ours > 0 && theirs > 0)
        printf("Sirkanto %.1f MB/s, GMime %.1f MB/s, ratio %.2f\n", ours / 1048576.0, theirs / 1048576.0,
               ours / theirs);
    benchmark::Shutdown();
    g_mime_shutdown();
    return 0;
}
