/*
 * Loads screen plug-ins by name through CSkinReader and checks the calls that pass between the
 * program and a scene. Each request reaches a scene as a block of words, some of them holding
 * addresses, which the tests fill directly or let Command build. The window's extra size travels
 * through the globals g_extraWidth and g_extraHeight, so a test that changes them sets them back
 * to 0 before it ends. Deleting a plug-in ends its scene.
 */
#include <gtest/gtest.h>

#include "platform/gui/Module.h"
#include "tests/ui/SkinFixture.h"
#include "ui/MainFrame.h"
#include "ui/SkinReader.h"

namespace {

class Scenes : public SkinTest {};

TEST_F(Scenes, ASceneWhoseInitAnswersZeroIsNotUsedAndEndsOnce) {
    void* lib = LoadLibraryFromPath(SIRKANTO_ZERO_SCENE);
    ASSERT_TRUE(lib);
    auto terminated = reinterpret_cast<int (*)()>(GetProcAddress(lib, "ZeroTerminated"));
    CSkinReader reader(lib);
    // The counter is compared with this starting value and not with 0, so the test holds even if
    // scenes of this library ended earlier in the same process.
    int before = terminated();
    EXPECT_EQ(reader.LoadScreenPlugin("Zero", nullptr), nullptr);
    EXPECT_EQ(terminated(), before + 1);
    EXPECT_EQ(reader.LoadScreenPlugin("Missing", nullptr), nullptr) << "no Init_ entry: no scene";
    EXPECT_EQ(terminated(), before + 1);

    CScreenPlugin* counter = reader.LoadScreenPlugin("Counter", nullptr);
    ASSERT_TRUE(counter);
    auto block = reinterpret_cast<const SceneWord* (*)()>(GetProcAddress(lib, "CounterBlock"));
    // These must be set before Command, because the scene finds them in its block and the checks
    // below read them there.
    g_extraWidth = 100;
    g_extraHeight = 50;
    EXPECT_EQ(counter->Command(4, 11, 12), 400);
    EXPECT_EQ(block()[kSceneExtraWidth], 100);
    EXPECT_EQ(block()[kSceneExtraHeight], 50);
    EXPECT_EQ(block()[kSceneWParam], 11);
    EXPECT_EQ(block()[kSceneLParam], 12);
    // The address of a local int goes through the block, so SceneWord has to be as wide as a
    // pointer; a narrower word would cut the address and the comparison would fail.
    SceneWord paint[kSceneBlockWords] = {};
    int value = 0;
    paint[kSceneValue] = reinterpret_cast<SceneWord>(&value);
    counter->Paint(paint);
    EXPECT_EQ(block()[kSceneValue], reinterpret_cast<SceneWord>(&value)) << "a word holds a whole pointer";
    EXPECT_NE(block()[kSceneFont], 0);
    // The scene must end while its library is still loaded, since its Terminate_ code lives there;
    // FreeLibrary therefore comes last.
    delete counter;
    EXPECT_EQ(terminated(), before + 2) << "ending the scene calls its Terminate_";
    g_extraWidth = g_extraHeight = 0;
    FreeLibrary(lib);
}

TEST_F(Scenes, TheHouseSceneAnswersItsSpotsWhereverTheWindowGrew) {
    CSkinReader reader(TestSkin().handle);
    CScreenPlugin* house = reader.LoadScreenPlugin("Welcome", nullptr);
    ASSERT_TRUE(house);
    struct Case {
        int extraW, extraH, x, y, id;
    } cases[] = {{0, 0, 30, 50, 1303}, {0, 0, 100, 50, 1312},      {0, 0, 320, 420, 1319},
                 {0, 0, 321, 250, 0},  {200, 100, 130, 100, 1303}, {200, 100, 30, 50, 0}};
    // Spots move by half of the extra size: with 200 and 100 extra, the spot at (30,50) is found
    // at (30 + 100, 50 + 50) = (130,100), and the old place answers 0.
    for (const Case& c : cases) {
        g_extraWidth = c.extraW;
        g_extraHeight = c.extraH;
        int xym[3] = {c.x, c.y, 1};
        EXPECT_EQ(house->Command(3, reinterpret_cast<SceneWord>(xym), 0), c.id) << c.x << "," << c.y;
    }
    g_extraWidth = g_extraHeight = 0;
    delete house;
    CScreenPlugin* flat = reader.LoadScreenPlugin("Ajto", nullptr);
    ASSERT_TRUE(flat);
    int lamp[3] = {50, 10, 1};
    EXPECT_EQ(flat->Command(3, reinterpret_cast<SceneWord>(lamp), 1, 3), 1423) << "the lamp of flat 3";
    delete flat;
}

// A name longer than the plate on the door stays on the plate.
TEST_F(Scenes, TheNamePlateKeepsItsNameOnThePlate) {
    CSkinReader reader(TestSkin().handle);
    CScreenPlugin* flat = reader.LoadScreenPlugin("Ajto", nullptr);
    ASSERT_TRUE(flat);
    auto paint = [&](const char* plate, CDC& dc) {
        SceneWord block[kSceneBlockWords] = {};
        block[kSceneDc] = reinterpret_cast<SceneWord>(&dc);
        block[kSceneValue] = 4; // occupied
        block[kSceneText] = reinterpret_cast<SceneWord>(plate);
        flat->Paint(block);
    };
    CDC blank, named;
    CBitmap blankBits, namedBits;
    for (auto [dc, bits] : {std::pair{&blank, &blankBits}, std::pair{&named, &namedBits}}) {
        dc->CreateCompatibleDC(nullptr);
        bits->CreateCompatibleBitmap(nullptr, 100, 160);
        dc->SelectObject(bits);
    }
    // Both doors are painted from the same block apart from the text, so a pixel that differs
    // between them can only come from the name.
    paint("", blank);
    paint("Szentgy\xf6rgyv\xf6lgyi Bartholomeusz Kriszti\xe1n", named);
    int inside = 0, outside = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 100; ++x) {
            // The plate covers x 6 to 93 and y 40 to 57; the upper bounds are exclusive.
            bool onPlate = x >= 6 && x < 94 && y >= 40 && y < 58;
            if (blank.GetPixel(x, y) != named.GetPixel(x, y))
                ++(onPlate ? inside : outside);
        }
    EXPECT_GT(inside, 50) << "the name is written on the plate";
    EXPECT_EQ(outside, 0) << "and nowhere else";
    delete flat;
}

} // namespace
