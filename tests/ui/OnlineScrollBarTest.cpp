#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/OnlineScrollBar.h"

namespace {

// Records what the bar asks of its edit; the edit's position follows the sent scrolls.
class RecordingHost : public OnlineScrollHost {
public:
    ScrollState GetScrollState() override { return state; }
    void SendScroll(int code, int position) override {
        events.push_back("send " + std::to_string(code) + " " + std::to_string(position));
        state.pos = position;
    }
    void PostScroll(int code) override { events.push_back("post " + std::to_string(code)); }
    void StartTimer(UINT id, UINT ms) override {
        events.push_back("timer " + std::to_string(id) + " " + std::to_string(ms));
    }
    void StopTimer(UINT id) override { events.push_back("kill " + std::to_string(id)); }
    void CaptureMouse(BOOL capture) override { events.push_back(capture ? "capture" : "release"); }
    void Redraw(int mask) override { events.push_back("redraw " + std::to_string(mask)); }
    void Log(const char* text) override { events.push_back(std::string("log ") + text); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    ScrollState state{0, 99, 10, 0};
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// A bar 216 high with 16-pixel cells at the right edge of a 200-wide window: track 184, thumb 17.
struct OnlineScrollBarTest : ::testing::Test {
    void SetUp() override { bar.SetGeometry(200, 216, 16); }
    RecordingHost host;
    OnlineScrollTracker bar{host};
};

TEST_F(OnlineScrollBarTest, ArrowsScrollByOneAndRepeatWhileHeld) {
    host.state.pos = 5;
    bar.ButtonDown(190, 5);
    EXPECT_EQ(host.Take(),
              (Events{"send 5 4", "redraw 3", "timer 17043 500", "log Timer id set", "capture"}));
    EXPECT_TRUE(bar.Timer(17043));
    EXPECT_EQ(host.Take(),
              (Events{"kill 17043", "timer 17044 50", "log Timer id set", "send 5 3", "redraw 3"}));
    EXPECT_TRUE(bar.Timer(17044));
    EXPECT_EQ(host.Take(), (Events{"send 5 2", "redraw 3"}));
    EXPECT_FALSE(bar.Timer(1));

    bar.MouseMove(100, 5); // off the arrow: it comes up and stops repeating
    EXPECT_EQ(host.Take(), (Events{"redraw 1", "kill 17044"}));
    bar.MouseMove(195, 3); // back on it: pressed again and one step at once
    EXPECT_EQ(host.Take(),
              (Events{"redraw 1", "timer 17044 50", "log Timer id set", "send 5 1", "redraw 3"}));

    bar.ButtonDown(190, 5);
    EXPECT_EQ(host.Take(), (Events{"log capturestate already set"}));
    bar.ButtonUp();
    EXPECT_EQ(host.Take(), (Events{"release", "redraw 1", "kill 17044"}));
    EXPECT_EQ(bar.GetCapturedPart(), kPartNone);

    host.state.pos = 0;
    bar.ButtonDown(190, 2);
    EXPECT_EQ(host.Take().front(), "send 5 0"); // never above the top
    bar.ButtonUp();
}

TEST_F(OnlineScrollBarTest, TrackClicksPostPages) {
    host.state.pos = 50; // thumb from 92 to 109 of the track
    bar.ButtonDown(190, 40);
    EXPECT_EQ(host.Take(), (Events{"post 2", "timer 17043 500", "log Timer id set", "capture"}));
    bar.ButtonUp();
    host.Take();
    bar.ButtonDown(190, 200);
    EXPECT_EQ(host.Take().front(), "post 3");
    bar.ButtonUp();
    host.Take();
    bar.ButtonDown(190, 210);
    EXPECT_EQ(host.Take().front(), "send 5 51");
    bar.ButtonUp();
}

TEST_F(OnlineScrollBarTest, TheDraggedThumbStaysOnItsTrack) {
    bar.ButtonDown(190, 20); // grabbed 4 pixels below its top
    EXPECT_EQ(bar.GetCapturedPart(), kPartThumb);
    EXPECT_EQ(host.Take(), (Events{"timer 17043 500", "log Timer id set", "capture"}));
    EXPECT_TRUE(bar.Timer(17043)); // the thumb repeats nothing
    host.Take();

    bar.MouseMove(190, 112); // thumb top 92: position 99 * 92 / 184
    EXPECT_EQ(host.Take(), (Events{"send 4 50", "redraw 2"}));
    int top, bottom;
    bar.GetThumb(top, bottom);
    EXPECT_EQ(top, 92);
    EXPECT_EQ(bottom - top, 17);

    bar.MouseMove(200, 240); // far down, still in the zone
    bar.GetThumb(top, bottom);
    EXPECT_EQ(bottom, 184);
    EXPECT_EQ(host.Take().front(), "send 4 90");

    bar.MouseMove(0, 100); // out of the zone: the text snaps back
    EXPECT_EQ(host.Take(), (Events{"send 4 0", "redraw 2"}));
    bar.GetThumb(top, bottom);
    EXPECT_EQ(top, 0);

    bar.MouseMove(190, 60);
    host.Take();
    bar.ButtonUp(); // no further scroll: the text stays where the drag left it
    EXPECT_EQ(host.Take(), (Events{"release", "redraw 2", "kill 17044"}));
    EXPECT_EQ(host.state.pos, 22);
}

TEST_F(OnlineScrollBarTest, NothingToScrollGivesAThumbThatDragsNothing) {
    host.state = ScrollState{0, 0, 10, 0};
    bar.ButtonDown(190, 100);
    EXPECT_EQ(bar.GetCapturedPart(), kPartThumb);
    host.Take();
    bar.MouseMove(190, 150);
    EXPECT_EQ(host.Take(), (Events{"send 4 0", "redraw 2"}));
    bar.ButtonUp();
}

} // namespace
