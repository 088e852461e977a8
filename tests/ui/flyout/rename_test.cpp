#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "base/utf.h"
#include "ui/draw/blank_canvas.h"
#include "ui/flyout/detail_fixture.h"

namespace bexo::ui {
namespace {

constexpr uint32_t kBack = 8, kEnter = 13, kEsc = 27, kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDel = 46;

class RenameTest : public DetailFixture {
protected:
    void SetUp() override {
        DetailFixture::SetUp();
        fleet = {device("bt:desk", "Desk Mouse", 64)};
        desk = refresh().at(0);
    }
    battery::DeviceBattery desk;

    std::string buffer() const {
        std::string s;
        for (char32_t r : fly->renameBuf)
            utf::Append(s, r);
        return s;
    }
    // Types text as WM_CHAR delivers it: one UTF-16 unit per message.
    void type(std::string_view text) {
        for (char16_t u : utf::ToUtf16(text))
            EXPECT_TRUE(fly->handleRenameChar(u));
    }
    void key(uint32_t vk) { EXPECT_TRUE(fly->handleRenameKeyDown(vk)); }
    std::string nameAfterRefresh() { return refresh().at(0).Name; }
};

TEST_F(RenameTest, TypingAppendsAtTheCaretAndEnterStoresTheName) {
    fly->startInlineRename(desk);
    EXPECT_EQ(fly->renamingID, "bt:desk");
    EXPECT_EQ(fly->renameCursor, 10) << "the caret starts at the end";
    EXPECT_EQ(host.timers[kTimerCaretBlink], 530);
    type("2");
    EXPECT_EQ(buffer(), "Desk Mouse2");
    key(kEnter);
    EXPECT_EQ(fly->renamingID, "");
    EXPECT_FALSE(host.TimerRunning(kTimerCaretBlink));
    EXPECT_NE(configText().find("\"bt:desk\": \"Desk Mouse2\""), std::string::npos);
    EXPECT_EQ(nameAfterRefresh(), "Desk Mouse2");
}

TEST_F(RenameTest, EmptyOrBlankNamesRemoveTheCustomName) {
    ASSERT_TRUE(store->SetCustomName("bt:desk", "Old name"));
    for (const char* blank : {"", "   "}) {
        SCOPED_TRACE(blank);
        ASSERT_TRUE(store->SetCustomName("bt:desk", "Old name"));
        fly->startInlineRename(refresh().at(0));
        EXPECT_EQ(buffer(), "Old name");
        EXPECT_TRUE(fly->handleRenameChar(1));  // Ctrl+A selects it all, Backspace empties the field
        key(kBack);
        EXPECT_EQ(buffer(), "");
        EXPECT_EQ(fly->renameCursor, 0);
        type(blank);
        fly->commitInlineRename();
        EXPECT_TRUE(store->Get().CustomNames.empty());
        EXPECT_EQ(nameAfterRefresh(), "Desk Mouse") << "the detected name is back";
    }
}

TEST_F(RenameTest, EscapeAndCancelLeaveTheSettingsAlone) {
    fly->startInlineRename(desk);
    type("xyz");
    key(kEsc);
    EXPECT_EQ(fly->renamingID, "");
    EXPECT_TRUE(fly->renameBuf.empty());
    EXPECT_FALSE(host.TimerRunning(kTimerCaretBlink));
    EXPECT_TRUE(store->Get().CustomNames.empty());
    // With no rename active, keys and characters are not consumed and cancel or commit do nothing.
    EXPECT_FALSE(fly->handleRenameKeyDown(kEsc));
    EXPECT_FALSE(fly->handleRenameChar('a'));
    int kills = int(host.timerKills.size());
    fly->cancelInlineRename();
    fly->commitInlineRename();
    EXPECT_EQ(int(host.timerKills.size()), kills);
}

TEST_F(RenameTest, CaretKeysEditInTheMiddleAndStopAtTheEnds) {
    fly->startInlineRename(desk);
    key(kHome);
    type(">");
    EXPECT_EQ(buffer(), ">Desk Mouse");
    key(kRight);
    key(kRight);
    key(kRight);
    key(kRight);  // after "Desk"
    key(kDel);    // the space
    EXPECT_EQ(buffer(), ">DeskMouse");
    key(kBack);
    EXPECT_EQ(buffer(), ">DesMouse");
    EXPECT_EQ(fly->renameCursor, 4);
    key(kLeft);
    type("-");
    EXPECT_EQ(buffer(), ">De-sMouse");

    // Backspace at the start and Delete at the end change nothing but still show the caret.
    key(kHome);
    fly->renameBlink = false;
    key(kBack);
    EXPECT_TRUE(fly->renameBlink);
    key(kLeft);
    EXPECT_EQ(fly->renameCursor, 0);
    key(kEnd);
    fly->renameBlink = false;
    key(kDel);
    key(kRight);
    EXPECT_TRUE(fly->renameBlink);
    EXPECT_EQ(buffer(), ">De-sMouse");
    EXPECT_EQ(fly->renameCursor, 10);
    // Ctrl+A selects everything with the caret at the end; other keys and control codes are swallowed
    // without effect.
    key(kHome);
    EXPECT_TRUE(fly->handleRenameChar(1));
    EXPECT_EQ(fly->renameCursor, 10);
    EXPECT_EQ(fly->renameSelection(), (std::pair<int, int>{0, 10}));
    key(kEnd);
    key(9);
    key(116);
    EXPECT_TRUE(fly->handleRenameChar(9));
    EXPECT_TRUE(fly->handleRenameChar(8));
    EXPECT_EQ(buffer(), ">De-sMouse");
}

TEST_F(RenameTest, PasteIsCutToTheRoomLeftAndDropsControlCodes) {
    struct {
        std::string start, clip, want;
    } cases[] = {
        {std::string(46, 'x'), "abcdef", std::string(46, 'x') + "ab"},
        {"Pad", "\tA\r\nB\x7f C", "PadAB C"},
        {"Pad", "", "Pad"},
        {"Pad", "\t\n", "Pad"},
        {std::string(48, 'x'), "abc", std::string(48, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        desk.Name = c.start;
        fly->startInlineRename(desk);
        host.clipboard = c.clip;
        EXPECT_TRUE(fly->handleRenameChar(22));  // Ctrl+V
        EXPECT_EQ(buffer(), c.want);
        EXPECT_EQ(fly->renameCursor, int(fly->renameBuf.size()));
    }
    // Pasting in the middle inserts there.
    desk.Name = "AC";
    fly->startInlineRename(desk);
    key(kLeft);
    host.clipboard = "B";
    fly->handleRenameChar(22);
    EXPECT_EQ(buffer(), "ABC");
    EXPECT_EQ(fly->renameCursor, 2);
}

// The editing a text field has everywhere else: Shift with the caret keys selects, typing replaces the
// selection, Ctrl+C and Ctrl+X copy and cut it, Ctrl+Z steps back, Ctrl+Backspace takes a word, and
// Ctrl with the arrows jumps by words.
TEST_F(RenameTest, SelectionClipboardUndoAndWords) {
    desk.Name = "Desk Mouse Pro";
    fly->startInlineRename(desk);
    // Shift+Left three times selects "Pro"; Ctrl+C copies it.
    host.shift = true;
    key(kLeft);
    key(kLeft);
    key(kLeft);
    host.shift = false;
    EXPECT_EQ(fly->renameSelection(), (std::pair<int, int>{11, 14}));
    fly->handleRenameChar(3);
    EXPECT_EQ(host.clipboard, "Pro");
    // Typing replaces the selection; Ctrl+Z takes the typing back in one step, selection and all.
    type("Max");
    EXPECT_EQ(buffer(), "Desk Mouse Max");
    fly->handleRenameChar(26);
    EXPECT_EQ(buffer(), "Desk Mouse Pro");
    EXPECT_EQ(fly->renameSelection(), (std::pair<int, int>{11, 14}));
    // Ctrl+X cuts; Ctrl+V puts it back at the start.
    fly->handleRenameChar(24);
    EXPECT_EQ(buffer(), "Desk Mouse ");
    EXPECT_EQ(host.clipboard, "Pro");
    key(kHome);
    fly->handleRenameChar(22);
    EXPECT_EQ(buffer(), "ProDesk Mouse ");
    // Ctrl+Right jumps past a word and its spaces, Ctrl+Left back to a word's start.
    host.ctrl = true;
    key(kRight);
    EXPECT_EQ(fly->renameCursor, 8);
    key(kLeft);
    EXPECT_EQ(fly->renameCursor, 0);
    host.ctrl = false;
    // Ctrl+Backspace takes the word before the caret (and the spaces after it), not the whole field.
    key(kEnd);
    fly->handleRenameChar(127);
    EXPECT_EQ(buffer(), "ProDesk ");
    fly->handleRenameChar(127);
    EXPECT_EQ(buffer(), "");
    // Every step comes back with Ctrl+Z, in order.
    fly->handleRenameChar(26);
    EXPECT_EQ(buffer(), "ProDesk ");
    fly->handleRenameChar(26);
    EXPECT_EQ(buffer(), "ProDesk Mouse ");
    // Left without Shift drops a selection at its start; Backspace and Delete take a selection whole.
    fly->handleRenameChar(1);
    key(kLeft);
    EXPECT_EQ(fly->renameSelection(), (std::pair<int, int>{0, 0}));
    host.shift = true;
    key(kEnd);
    host.shift = false;
    key(kDel);
    EXPECT_EQ(buffer(), "");
}

// At the limit the field does not just ignore a key: it counts its characters, in the warning colour
// once a key found it full, and that goes as soon as there is room again.
TEST_F(RenameTest, AFullFieldSaysSo) {
    desk.Name = std::string(47, 'x');
    fly->startInlineRename(desk);
    type("y");
    EXPECT_FALSE(fly->renameAtLimit);
    EXPECT_EQ(fly->renameBuf.size(), 48u);
    type("z");
    EXPECT_TRUE(fly->renameAtLimit);
    EXPECT_EQ(fly->renameBuf.size(), 48u);
    key(kBack);
    EXPECT_FALSE(fly->renameAtLimit);
}

// The field scrolls with the caret: at the end of a long name its last characters are in sight, and
// back at the start the field shows the start again.
TEST_F(RenameTest, TheFieldScrollsToKeepTheCaretInSight) {
    desk.Name = "Logitech G Pro X Superlight 2 Lightspeed Wireless";
    fleet = {desk};
    refresh();
    fly->Show();
    fly->setDetail(desk.ID);
    fly->showView(Flyout::View::Detail);
    fly->startInlineRename(desk);
    auto c = blankCanvas(364, 508);
    fly->PaintTo(c);
    EXPECT_GT(fly->renameScrollX, 20) << "the end of the name is in sight";
    key(kHome);
    fly->PaintTo(c);
    EXPECT_EQ(fly->renameScrollX, 0);
    // Moving right keeps the start until the caret reaches the field's end.
    key(kRight);
    fly->PaintTo(c);
    EXPECT_EQ(fly->renameScrollX, 0);
}

TEST_F(RenameTest, AStartingNameOverTheLimitIsKeptAndCanOnlyShrink) {
    desk.Name = std::string(60, 'n');
    fly->startInlineRename(desk);
    EXPECT_EQ(fly->renameBuf.size(), 60u);
    type("z");
    EXPECT_EQ(fly->renameBuf.size(), 60u);
    key(kBack);
    EXPECT_EQ(fly->renameBuf.size(), 59u);
}

TEST_F(RenameTest, AccentsEmojiAndRightToLeftTextSurviveAsCodePoints) {
    // "Café", a family emoji (surrogate pairs joined by U+200D), Hebrew and Arabic.
    const std::string name = "Café 👨‍👩‍👧 עכבר فأرة";
    fly->startInlineRename(desk);
    fly->handleRenameChar(1);
    key(kBack);
    type(name);
    EXPECT_EQ(buffer(), name);
    EXPECT_EQ(fly->renameBuf.size(), utf::CountRunes(name));
    // Backspace removes one code point: the last letter, never half of one.
    key(kBack);
    EXPECT_EQ(buffer(), name.substr(0, name.size() - std::string("ة").size()));
    type("ة");
    // A lone half of a pair (a low half, or a high half followed by anything but its low half) is
    // dropped instead of turning into bytes that are not UTF-8.
    EXPECT_TRUE(fly->handleRenameChar(0xDC00));
    EXPECT_TRUE(fly->handleRenameChar(0xD83D));
    EXPECT_TRUE(fly->handleRenameChar('!'));
    EXPECT_EQ(buffer(), name + "!");
    key(kEnter);
    std::string text = configText();
    EXPECT_TRUE(utf::Valid(text));
    EXPECT_EQ(store->Get().CustomNames.at("bt:desk"), name + "!");
    // The file reads back to the same name.
    EXPECT_EQ(config::Store::LoadFrom(store->Dir())->Get().CustomNames.at("bt:desk"), name + "!");
    EXPECT_EQ(nameAfterRefresh(), name + "!");

    // A name with broken bytes starts as U+FFFD characters, which save as valid UTF-8.
    desk.Name = "Bad\xff";
    fly->startInlineRename(desk);
    key(kEnter);
    EXPECT_TRUE(utf::Valid(configText()));
    EXPECT_EQ(store->Get().CustomNames.at("bt:desk"), "Bad\uFFFD");
}

TEST_F(RenameTest, InsertKeepsOnlyRealPrintableCharacters) {
    fly->startInlineRename(desk);
    fly->handleRenameChar(1);
    key(kBack);
    fly->insertRenameRunes(
        U"a\x1f\x7f"
        U"b");
    fly->insertRenameRunes(std::u32string{char32_t(0xD800), char32_t(0x110000), U'c', char32_t(0x85)});
    EXPECT_EQ(fly->renameBuf, U"abc\x85");
}

TEST_F(RenameTest, ANewRenameReplacesTheOldOne) {
    fly->startInlineRename(desk);
    type("X");
    battery::DeviceBattery other = device("bt:b", "Pad", 50);
    fly->startInlineRename(other);
    EXPECT_EQ(fly->renamingID, "bt:b");
    EXPECT_EQ(buffer(), "Pad");
    key(kEnter);
    EXPECT_EQ(store->Get().CustomNames, (std::map<std::string, std::string>{{"bt:b", "Pad"}}));
}

// The editor is drawn only on its device's detail. When that device leaves the snapshot, or is hidden
// from its detail, a rename left running would take every key unseen and Enter would rename a device
// that is no longer shown: the rename ends, and the panel's keys work again.
TEST_F(RenameTest, ARenameEndsWhenItsDeviceIsNoLongerShown) {
    auto deskIndex = [&] {
        for (size_t i = 0; i < fly->detailPaintedIDs.size(); i++)
            if (fly->detailPaintedIDs[i] == "bt:desk") return int(i);
        return -1;
    };
    struct Case {
        const char* name;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"the device left the snapshot",
         [&] {
             fleet.erase(fleet.begin());
             refresh();
             fly->RefreshUI();
         }},
        {"hidden from its detail", [&] { fly->handleClick(Sprintf("act:hide:%d", deskIndex())); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        fleet = {device("bt:desk", "Desk Mouse", 64), device("bt:pad", "Pad", 50)};
        ASSERT_TRUE(store->SetHidden("bt:desk", false));
        refresh();
        fly->Show();
        fly->setDetail("bt:desk");
        fly->showView(Flyout::View::Detail);
        auto c = blankCanvas(364, 508);
        fly->PaintTo(c);
        fly->handleClick(Sprintf("act:rename:%d", deskIndex()));
        ASSERT_EQ(fly->renamingID, "bt:desk");
        type("X");
        tc.remove();
        EXPECT_EQ(fly->renamingID, "");
        EXPECT_FALSE(host.TimerRunning(kTimerCaretBlink));
        // Enter renames nothing, and the panel's keys are its own again.
        fly->OnKeyDown(kEnter);
        EXPECT_TRUE(store->Get().CustomNames.empty());
        EXPECT_FALSE(fly->handleRenameKeyDown(kEsc));
        fly->refreshing = false;
        EXPECT_TRUE(fly->OnKeyDown(116));  // F5
        EXPECT_TRUE(fly->refreshing);
    }
}

TEST(RenameNoStore, CommitWithoutAStoreOrManagerOnlyEndsTheEdit) {
    test::FakeFlyoutHost host;
    Flyout fly(host, nullptr, nullptr, {});
    battery::DeviceBattery d;
    d.ID = "bt:a";
    d.Name = "A";
    fly.startInlineRename(d);
    EXPECT_TRUE(fly.handleRenameKeyDown(13));
    EXPECT_EQ(fly.renamingID, "");
}

}  // namespace
}  // namespace bexo::ui
