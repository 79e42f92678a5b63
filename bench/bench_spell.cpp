// Checking a 100 KB Hungarian letter in the spelling edit's idle slices, next to the hunspell
// command over the same text in the same run, and how long a keystroke waits while checking runs.
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"
#include "screens/SpellEdit.h"
#include "screens/Speller.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The sentences carry no final full stop, because MakeLetter adds ". " itself. Words are parted by
// blanks and commas only, the two characters it splits on, so a new sentence with other
// punctuation would have it counted as part of a word.
const char* kSentences[] = {
    "Kedves Anna, köszönöm a leveledet, nagyon örültem neki",
    "Holnap reggel elmegyek a piacra, hogy almát, körtét és szőlőt vegyek a gyerekeknek",
    "A múlt héten Szegeden jártunk a nagymamánál, aki finom halászlevet főzött nekünk",
    "Az iskolában most kezdődtek a vizsgák, a gyerekek sokat tanulnak esténként",
    "Jövő hónapban szeretnénk meglátogatni titeket, ha nektek is megfelel",
    "A kertben már virágoznak a tulipánok, és a cseresznyefa is kivirágzott",
    "Apád megjavította a kerítést, de a kapu még mindig nyikorog, ha kinyitjuk",
    "Tegnap egész délután esett az eső, ezért otthon maradtunk és kártyáztunk",
    "A szomszédék kutyája minden éjjel ugat, már alig tudunk aludni miatta",
    "Kérlek, írd meg, mikor érkeztek, hogy ki tudjunk menni elétek az állomásra",
    "Az orvos szerint a nagypapának pihennie kell, és kevesebb sót szabad ennie",
    "Karácsonyra mindenkinek kötöttem egy meleg sálat, remélem, tetszeni fog",
    "A munkahelyemen sok a dolog, de a kollégáim segítőkészek és barátságosak",
    "Ha lesz időd, küldj nekem néhány fényképet a nyaralásotokról",
};

// A letter of about the given size: sentences in a fixed pseudo-random order, one word in about
// thirty misspelt by a doubled letter, lines broken with CR LF.
std::string MakeLetter(size_t size) {
    // A fixed seed gives the same letter on every run, so that figures from different runs can be
    // compared.
    unsigned seed = 2026;
    auto next = [&](unsigned m) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after very short
        // periods.
        return (seed >> 16) % m;
    };
    std::string text = cp1250::FromUtf8("Kedves Család!\r\n\r\n");
    size_t line = 0;
    // The size is tested between sentences only, so the letter ends up longer than asked by up to
    // one sentence.
    while (text.size() < size) {
        std::string s = cp1250::FromUtf8(kSentences[next(sizeof kSentences / sizeof kSentences[0])]);
        std::string out;
        size_t i = 0;
        while (i < s.size()) {
            size_t j = s.find_first_of(" ,", i);
            if (j == std::string::npos)
                j = s.size();
            std::string w = s.substr(i, j - i);
            // The middle letter is doubled: "piacra" has 6 bytes, so byte 3 is repeated and gives
            // "piaccra". This relies on the text being in code page 1250 already, where a letter
            // is one byte; in UTF-8 the insertion could split a letter. The generator is not
            // advanced for words of three bytes or fewer.
            if (w.size() > 3 && next(30) == 0)
                w.insert(w.size() / 2, 1, w[w.size() / 2]);
            out += w;
            while (j < s.size() && (s[j] == ' ' || s[j] == ','))
                out += s[j++];
            i = j;
        }
        out += ". ";
        line += out.size();
        text += out;
        // The break comes after the sentence that takes the count past 300 bytes, so a sentence is
        // never divided between lines.
        if (line > 300) {
            text += "\r\n";
            line = 0;
        }
    }
    return text;
}

// The time covers the shell, the start of the process, loading the dictionary and the check
// itself. The caller subtracts a run over an empty file to get the check alone. A failed command
// ends the benchmark, since its time would mean nothing.
double RunHunspell(const std::string& file) {
    Clock::time_point t0 = Clock::now();
    std::string cmd = "hunspell -d hu_HU -l " + file + " > /dev/null";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "the hunspell command failed\n");
        exit(1);
    }
    return Ms(Clock::now() - t0);
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform that the environment has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    AfxWinInit(argc, argv);
    SetResourceModules({&ProgramResources()});
    std::string letter = MakeLetter(100 * 1024);
    // The process id keeps benchmarks running at the same time out of each other's files.
    std::string dir =
        std::filesystem::temp_directory_path().string() + "/bench-spell-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string file = dir + "/letter.txt", empty = dir + "/empty.txt";
    // The command gets the letter as UTF-8, while the edit gets the same text in code page 1250.
    std::ofstream(file, std::ios::binary) << cp1250::ToUtf8(letter);
    std::ofstream(empty, std::ios::binary) << "";
    int words = 0;
    // Each search starts just behind the word found before, at its position plus its length, and a
    // negative position ends the count.
    for (int p = 0, l = 0; (p = FindWord(letter.c_str(), (int)letter.size(), p, &l, TRUE)) >= 0; p += l)
        ++words;

    CWnd top;
    top.CreateEx(0, nullptr, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
    CSpellEdit edit;
    edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | ES_WANTRETURN, RECT{0, 0, 620, 460}, &top,
                101);
    TestPump();

    // Loading is timed apart from checking because our speller is loaded once for all rounds,
    // while the command loads its dictionary in every run.
    Clock::time_point l0 = Clock::now();
    std::unique_ptr<CSpeller> speller = CreateSpeller(1038);
    double load = Ms(Clock::now() - l0);
    if (!speller) {
        fprintf(stderr, "no Hungarian dictionary\n");
        return 1;
    }

    const int rounds = 5;
    std::vector<double> ours, theirs, theirLoad;
    size_t marked = 0;
    for (int r = 0; r < rounds; ++r) {
        // The speller is taken away while the text is replaced and given back only after the clock
        // has started, so that no checking falls outside the measured time.
        edit.SetSpeller(nullptr);
        edit.SetWindowText(letter.c_str());
        TestPump();
        Clock::time_point t0 = Clock::now();
        edit.SetSpeller(speller.get());
        edit.EnableChecking(TRUE);
        AfxPumpUntil([&] { return !edit.IsCheckScheduled(); }, 120000);
        ours.push_back(Ms(Clock::now() - t0));
        marked = edit.MarkedWords().size();
        // The command runs in the same round as our check, so that a change in the load of the
        // machine touches both sides alike.
        theirs.push_back(RunHunspell(file));
        theirLoad.push_back(RunHunspell(empty));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(theirLoad.begin(), theirLoad.end());
    // With five sorted values, index 2 is the median, which a single disturbed round can't shift
    // far.
    double o = ours[rounds / 2], t = theirs[rounds / 2], tl = theirLoad[rounds / 2];
    printf("letter: %zu bytes, %d words, %zu marked\n", letter.size(), words, marked);
    printf("ours, checking in slices (median of %d): %.1f ms; speller load %.1f ms\n", rounds, o, load);
    printf("hunspell -l (median): %.1f ms, of which loading the dictionary %.1f ms (empty input)\n", t, tl);
    // Above 1 our check is the faster one. With t = 300, tl = 100 and o = 50 the ratio is (300 -
    // 100) / 50 = 4.00.
    printf("speed ratio ours/hunspell, checking only: %.2f (hunspell %.1f ms net / ours %.1f ms)\n",
           (t - tl) / o, t - tl, o);
    // Here our side bears its loading too: with t = 300, o = 50 and load = 50 the ratio is 300 /
    // (50 + 50) = 3.00.
    printf("speed ratio ours/hunspell, whole runs with loading: %.2f\n", t / (o + load));

    // Keystrokes while checking runs: a thread hands one in every 30 ms; each is answered when
    // the edit has taken it. Several rounds, each from an unchecked letter.
    std::mutex lock;
    std::vector<double> latencies, waits, handling;
    // Cleared here so that the longest slice reported belongs to the keystroke rounds and not to
    // the timing rounds above.
    edit.m_longestSliceUs = 0;
    for (int r = 0; r < 8; ++r) {
        edit.SetSpeller(nullptr);
        edit.SetWindowText(letter.c_str());
        edit.SetFocus();
        edit.SetSel((int)letter.size() / 2, (int)letter.size() / 2);
        TestPump();
        edit.SetSpeller(speller.get());
        edit.EnableChecking(TRUE);
        std::atomic<bool> done{false};
        std::thread typist([&] {
            for (int i = 0; i < 200 && !done; ++i) {
                // The pause grows from 30 ms in the first round to 79 ms in the last, so that keys
                // don't keep meeting the slices at the same points.
                std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * r));
                Clock::time_point sent = Clock::now();
                // The sending time is captured by copy because the local variable is gone by the
                // time the task runs. The rest is captured by reference and lives in main beyond
                // the rounds.
                AfxPostTask([&, sent] {
                    Clock::time_point taken = Clock::now();
                    TestType("x", &edit);
                    std::lock_guard<std::mutex> g(lock);
                    // The first figure spans the whole way, and the next two divide it at the
                    // moment the task starts: a key sent at 0, taken at 4 and finished at 6 ms
                    // gives 6, 4 and 2.
                    latencies.push_back(Ms(Clock::now() - sent));
                    waits.push_back(Ms(taken - sent));
                    handling.push_back(Ms(Clock::now() - taken));
                });
            }
        });
        AfxPumpUntil([&] { return !edit.IsCheckScheduled(); }, 120000);
        // The typist looks at the flag before its pause, not after it, so one more key can still
        // be posted once checking is over. Hence the thread is joined first and the messages are
        // pumped afterwards.
        done = true;
        typist.join();
        TestPump(5);
    }
    // The values are taken by copy, so sorting leaves the caller's order alone. Nothing is printed
    // when no key was handled; for an even count the upper of the two middle values stands as the
    // median.
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        if (!v.empty())
            printf("%s: median %.1f ms, at most %.1f ms\n", what, v[v.size() / 2], v.back());
    };
    printf("keystrokes during checking: %zu; longest slice %.1f ms\n", latencies.size(),
           edit.m_longestSliceUs / 1000.0);
    report("  from the key's arrival to its handling done", latencies);
    report("  waiting before the edit takes it", waits);
    report("  the edit's own handling of the key", handling);
    top.DestroyWindow();
    std::filesystem::remove_all(dir);
    SetResourceModules({});
    return 0;
}
