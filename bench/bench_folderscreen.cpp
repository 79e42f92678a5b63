// The folder screen at scale: painting the first screenful of a drawer and one scroll step, with
// 1 000 and with 100 000 mails in the same run (the painting must not grow with the drawer), and
// re-sorting 100 000 mails by sender beside ICU's Hungarian collator sorting the same senders.
//
//   bench_folderscreen [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unicode/coll.h>
#include <unicode/unistr.h>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "platform/base/Cp1250.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/DocView.h"
#include "screens/MailList.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"
#include "ui/MainFrame.h"

namespace {

// Runs while the program's statics are initialised, before main, so the variable is set before a
// benchmark body can build the application. The last argument replaces a value already in the
// environment.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

// Windows-1250 bytes. A hex escape swallows every hex digit that follows it, so a literal is split
// where the next letter is one: "\xe1" "d" would otherwise read as a single escape. Sender's
// modulus 21 must match the number of entries.
const char* const kNames[] = {"\xc1rp\xe1"
                              "d",
                              "Bence",
                              "Csilla",
                              "D\xf3ra",
                              "\xc9"
                              "va",
                              "Ferenc",
                              "Gy\xf6rgy",
                              "Hanna",
                              "Ildik\xf3",
                              "J\xe1nos",
                              "Kata",
                              "L\xe1szl\xf3",
                              "M\xe1ria",
                              "N\xf3ra",
                              "\xd6"
                              "d\xf6n",
                              "P\xe9ter",
                              "R\xe9ka",
                              "S\xe1ndor",
                              "Tam\xe1s",
                              "\xdcnige",
                              "Zs\xf3"
                              "fia"};

// Depends on i alone, so both sort benchmarks get identical senders. For i = 1000: 1000 % 21 = 13
// gives Nóra, 1000 / 21 = 47 and 47 % 21 = 5 gives Ferenc, 1000 % 997 = 3, hence "Nóra Ferenc3"
// with user1000. Name pairs repeat after 441 mails, but the user number keeps each sender
// distinct.
CString Sender(int i) {
    CString s;
    s.Format("%s %s%d <user%d@pelda.hu>", kNames[i % 21], kNames[(i / 21) % 21], i % 997, i);
    return s;
}

// One program with its frame, a flat whose mail cabinet holds the mails in memory.
struct Desk {
    // Ends in a slash, as file names are appended to it directly.
    std::string dir;
    std::unique_ptr<CHuxApp> app;
    CMainFrame* frame = nullptr;
    CSelView* view = nullptr;

    explicit Desk(int mails) {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/deskXXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        app = std::make_unique<CHuxApp>();
        app->m_programDir = dir.c_str();
        SetUserConfigFolder((dir + "config").c_str());
        HuxProfile().Open((dir + "hux_prof.dat").c_str());
        RegisterHouseScreen();
        RegisterFolderScreen();
        AfxAddDocTemplate(new CSingleDocTemplate(
            128, [] { return (CDocument*)new CHuxDoc; }, [] { return (CFrameWnd*)new CMainFrame; },
            [](void*) { return CMainFrame::MakeScreen(kScreenHouse); }));
        AfxOnFileNew();
        frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        CHuxDoc* doc = frame->GetHuxDoc();
        UserSlot& flat = doc->m_flats[0];
        flat.SetFlatNumber(1);
        flat.m_userId = 99;
        flat.m_occupied = 1;
        flat.m_drawerNames.SetSize(4);
        flat.m_drawerLetters.SetSize(4);
        flat.Open(FALSE, -1, -1);
        CHuxFolder* cabinet = flat.GetFolder(kFolderCabinet);
        for (int i = 0; i < mails; ++i) {
            auto* m = new MailRecord;
            m->m_from = Sender(i);
            m->m_to = "anna@pelda.hu";
            m->m_subject.Format("T\xe9ma %d", i);
            // Lengths cycle from 500 to 500 + 49 * 700 = 34800, so neighbouring rows differ in
            // size.
            m->m_recordLength = 500 + (i % 50) * 700;
            m->m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
            // Each third mail, starting with the first, is new.
            m->SetKind(i % 3 ? kMailRead : kMailNew);
            cabinet->AddMail(m);
        }
        doc->m_currentFlat = &flat;
        doc->m_introFlags = 0;
        frame->SwitchView(kScreenFolder);
        // Handles what the switch left queued before the view is fetched, and keeps that work out
        // of the timed loops.
        AfxPumpMessages();
        // Null when the active view is of another class; the paint benchmark tests for this.
        view = dynamic_cast<CSelView*>(frame->GetActiveView());
    }
    // The window goes before the application, and both before the directory holding their files is
    // deleted.
    ~Desk() {
        frame->DestroyWindow();
        app.reset();
        SetUserConfigFolder("");
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
};

void BM_PaintFirstScreenAndOneStep(benchmark::State& state) {
    Desk desk((int)state.range(0));
    if (!desk.view) {
        state.SkipWithError("no folder screen");
        return;
    }
    CMailList* list = desk.view->m_list;
    for (auto _ : state) {
        list->ScrollTo(0);
        // Paints now, so that the two scroll positions are not merged into one repaint.
        list->UpdateWindow();
        list->ScrollTo(1);
        list->UpdateWindow();
    }
    state.SetLabel(std::to_string(state.range(0)) + " mails");
}
BENCHMARK(BM_PaintFirstScreenAndOneStep)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SortBySender(benchmark::State& state) {
    Desk desk(100000);
    CHuxFolder* cabinet = desk.view->Working();
    std::mt19937 shuffle(7);
    for (auto _ : state) {
        // Every round starts from the arrival order's mix, not from the last round's result.
        state.PauseTiming();
        std::shuffle(cabinet->m_mails, cabinet->m_mails + cabinet->GetCount(), shuffle);
        // The shuffle has undone any earlier order, so the folder must not still be marked as
        // sorted by key 0.
        cabinet->m_sortKey = -1;
        state.ResumeTiming();
        cabinet->Sort(0);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
// A fixed count stops the library from calling the function again with growing counts, which would
// rebuild the 100,000 mails each time.
BENCHMARK(BM_SortBySender)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IcuCollatorSortsTheSameSenders(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale("hu", "HU"), status));
    std::vector<icu::UnicodeString> base;
    for (int i = 0; i < 100000; ++i) {
        std::string utf8 = cp1250::ToUtf8(Sender(i).view());
        base.push_back(icu::UnicodeString::fromUTF8(utf8));
    }
    std::mt19937 shuffle(7);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(base.begin(), base.end(), shuffle);
        state.ResumeTiming();
        // Sort keys first, as our sort does.
        std::vector<std::pair<std::string, int>> keys;
        keys.reserve(base.size());
        for (size_t i = 0; i < base.size(); ++i) {
            // With no buffer, getSortKey only returns the length needed, terminating zero
            // included; the second call fills the key. Both calls are timed.
            int n = coll->getSortKey(base[i], nullptr, 0);
            std::string k((size_t)n, '\0');
            coll->getSortKey(base[i], reinterpret_cast<uint8_t*>(k.data()), n);
            // The index breaks ties between equal keys.
            keys.emplace_back(std::move(k), (int)i);
        }
        // std::string compares as unsigned bytes, the order ICU sort keys are made for.
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_IcuCollatorSortsTheSameSenders)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
