// The reading screen with very large letters: showing a 10 MB letter and a letter with a 50 MB
// attachment on the screen, next to parsing the same letters alone in the same run. Showing
// should cost at most twice the parse.
//
//   QT_QPA_PLATFORM=offscreen bench_reading [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/Resource.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/ReadView.h"

namespace {

// Two generated letters are parsed alone and then put on a real window, so that the two costs can
// be compared. Source builds the texts once, Parse makes a mail record from one of them, and
// Screen owns the application, document and window that display it. BM_Show parses with the clock
// stopped and hands the record to the screen's folder. The variable here exists for its side
// effect: it selects the offscreen platform before main runs, and the last argument 0 keeps a
// platform the caller has already chosen.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

std::string LongLetter() {
    std::string s = "From: Kiss Anna <anna@pelda.hu>\r\nTo: bela@sirkanto.hu\r\nSubject: hosszu\r\n"
                    "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\nContent-Type: text/plain; charset=iso-8859-2\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The accented letters are written as quoted-printable escapes, so parsing has real decoding
    // to do. The text ends less than one line above 10 000 000 bytes.
    while (s.size() < 10u * 1000 * 1000)
        s += "Ez egy hossz=FA lev=E9l egy sora, amely sokszor ism=E9tl=F5dik a sz=F6vegben.\r\n";
    return s;
}

std::string BigAttachment() {
    std::string s = "From: Kiss Anna <anna@pelda.hu>\r\nTo: bela@sirkanto.hu\r\nSubject: nagy\r\n"
                    "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                    "Content-Type: text/plain\r\n\r\nCsatolva.\r\n--B\r\n"
                    "Content-Type: application/octet-stream; name=\"nagy.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n";
    // 76 base64 characters carry 57 bytes and take 78 bytes of text with the line end.
    std::string line(76, 'A');
    line += "\r\n";
    while (s.size() < 67u * 1000 * 1000) // 50 MB of data in base64
        s += line;
    return s + "--B--\r\n";
}

// Feeds the whole text in one piece, with no connection involved. The caller owns the record:
// BM_Parse deletes it, while BM_Show passes it on to the folder.
MailRecord* Parse(const std::string& text) {
    CPop3Client parser;
    parser.AddText(text.data(), text.size());
    return parser.ParseMail(TRUE, nullptr);
}

struct Screen {
    CHuxApp app;
    std::string dir;
    std::unique_ptr<CHuxDoc> owned;
    CWnd parent;
    CReadView* view = nullptr;
    CHuxFolder* folder = nullptr;
    Screen() {
        SetResourceModules({&ProgramResources()});
        char tmpl[] = "/tmp/benchreadXXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        app.m_programDir = dir.c_str();
        HuxProfile().Open((dir + "hux.pro").c_str());
        owned = std::make_unique<CHuxDoc>();
        CHuxDoc& doc = *owned;
        UserSlot& flat = doc.m_flats[0];
        flat.m_mailAddress = "bela@sirkanto.hu";
        folder = new CHuxFolder;
        flat.m_folders.Add(folder);
        // The document needs a current folder and a current flat before the view is created on it.
        flat.m_currentFolder = folder;
        flat.m_currentFolderIndex = 4;
        doc.m_currentFlat = &flat;
        parent.CreateEx(0, nullptr, "Sirkanto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                        nullptr);
        view = new CReadView;
        view->Create(&parent, RECT{0, 0, 640, 480}, &doc);
    }
    ~Screen() {
        // The window goes before the document, since the view was created with a pointer to that
        // document.
        parent.DestroyWindow();
        owned->m_currentFlat = nullptr;
        owned.reset();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    // The mail becomes the folder's only one, and the screen shows it as a step to it does.
    void Show(MailRecord* mail) {
        while (folder->GetCount() > 0)
            delete folder->RemoveMailAt(0);
        mail->SetKind(kMailRead);
        // Set by hand because the body came straight from the parser and not from a folder file.
        mail->m_state |= MailState::kBodyLoaded;
        folder->AddMail(mail);
        // The folder was emptied above, so the new mail is at index 0. The index and the parts
        // text must be in place before ShowMail runs.
        folder->m_currentMail = 0;
        mail->BuildPartsText();
        view->ShowMail(1);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// which must be 0 for the long letter or 1 for the attachment. The first call builds both and
// keeps them until the process ends.
const std::string& Source(int which) {
    static const std::string letters[2] = {LongLetter(), BigAttachment()};
    return letters[which];
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = Source((int)state.range(0));
    for (auto _ : state) {
        // The record is freed inside the loop, so the parse time includes releasing it.
        std::unique_ptr<MailRecord> m(Parse(text));
        benchmark::DoNotOptimize(m.get());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

// The parse is outside the timing: what is measured is what the screen adds to it.
void BM_Show(benchmark::State& state) {
    const std::string& text = Source((int)state.range(0));
    Screen& screen = TheScreen();
    for (auto _ : state) {
        state.PauseTiming();
        MailRecord* m = Parse(text);
        state.ResumeTiming();
        screen.Show(m);
        // Pumping is timed as well, so work that ShowMail leaves to the event loop counts as
        // showing.
        TestPump(1);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

// The argument is the index for Source, and the library appends it to the name: /0 is the long
// letter, /1 the attachment.
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("parse/10MB letter|50MB attachment");
BENCHMARK(BM_Show)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Name("show/10MB letter|50MB attachment");

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
