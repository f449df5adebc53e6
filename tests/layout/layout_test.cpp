// Placing the main window's controls, the order of the moves, and the
// minimum size of a dragged window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Checks where LayoutMainWindow puts each control and in what order it moves them, then how
// EnforceMinimumSize corrects a dragged rectangle. The fixture creates the real dialog and
// installs an observer that turns each control move into a Move, so a test compares whole lists,
// order included. The layout tests depend on the size laid out before, which decides whether a
// change counts as growth or shrinking. The sizing test needs no window and runs on plain
// rectangles.
struct Move {
    int id, x, y, w, h;
    bool operator==(const Move&) const = default;
};

// Found by GoogleTest through Move's namespace, so a failed list comparison prints readable
// positions instead of raw bytes.
void PrintTo(const Move& m, std::ostream* os) {
    *os << m.id << " at (" << m.x << ", " << m.y << ") " << m.w << " x " << m.h;
}

// The real main window, created from its template with a dialog procedure
// that only records it, and every move of its controls.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow = plat::CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordWindow, 0);
        ASSERT_NE(mainWindow, nullptr);
        // Installed after the dialog exists, so moves made during its creation are not recorded.
        plat::test::SetMoveWindowObserver([this](plat::HWND control, int x, int y, int w, int h) {
            moves.push_back({plat::GetDlgCtrlID(control), x, y, w, h});
        });
    }
    // The observer captures this fixture and must not outlive it.
    void TearDown() override { plat::test::SetMoveWindowObserver({}); }

    // Sets mainWindow from the first message on, before CreateDialogParamA has returned. FALSE
    // leaves every message to the default dialog handling.
    static plat::INT_PTR CALLBACK RecordWindow(plat::HWND window, plat::UINT, plat::WPARAM, plat::LPARAM) {
        mainWindow = window;
        return FALSE;
    }

    // Lays out at the given size and returns the moves it made.
    std::vector<Move> Layout(unsigned w, unsigned h) {
        // Drops the moves of earlier calls. The result is returned as a copy, so a list kept by a
        // test survives the next call.
        moves.clear();
        LayoutMainWindow(w, h);
        return moves;
    }

    static std::vector<int> Order(const std::vector<Move>& moves) {
        std::vector<int> ids;
        for (const Move& m : moves) ids.push_back(m.id);
        return ids;
    }

    std::vector<Move> moves;
};

// On growth the lower control leaves its place first: from height 200 to 480, AutoSenden goes from
// y 170 to 450 before Senden goes from 145 to 425.
const std::vector<int> BOTTOM_UP = {IDC_AUTOSEND, IDC_SEND, IDC_CLEAR};
const std::vector<int> TOP_DOWN = {IDC_CLEAR, IDC_SEND, IDC_AUTOSEND};
const std::vector<int> RIGHT_TO_LEFT = {IDC_CONNECT, IDC_PORT, IDC_PORT_LABEL, IDC_SERVER, IDC_SERVER_LABEL};
const std::vector<int> LEFT_TO_RIGHT = {IDC_SERVER_LABEL, IDC_SERVER, IDC_PORT_LABEL, IDC_PORT, IDC_CONNECT};

// The log and the input box lead in every case; only the order within the button column and within
// the top row varies, and the column precedes the row.
std::vector<int> Expected(const std::vector<int>& column, const std::vector<int>& row) {
    std::vector<int> ids = {IDC_LOG, IDC_INPUT};
    ids.insert(ids.end(), column.begin(), column.end());
    ids.insert(ids.end(), row.begin(), row.end());
    return ids;
}

// Listed in growth order. The log's size is 300 - 90 = 210 by 200 - 86 = 114, and the button
// column starts at 300 - 80 = 220, leaving 5 at the right.
const std::vector<Move> AT_300_BY_200 = {
    {IDC_LOG, 5, 26, 210, 114},         {IDC_INPUT, 5, 145, 210, 50},   {IDC_AUTOSEND, 220, 170, 75, 23},
    {IDC_SEND, 220, 145, 75, 23},       {IDC_CLEAR, 220, 26, 75, 23},   {IDC_CONNECT, 220, 4, 75, 16},
    {IDC_PORT, 175, 5, 40, 16},         {IDC_PORT_LABEL, 143, 5, 27, 16}, {IDC_SERVER, 50, 5, 88, 16},
    {IDC_SERVER_LABEL, 5, 5, 40, 16},
};

TEST_F(LayoutTest, FirstLayoutOf300By200PlacesEveryControlGrowingOutward) {
    EXPECT_EQ(Layout(300, 200), AT_300_BY_200);
}

TEST_F(LayoutTest, TheSameSizeTwiceMovesEverythingToTheSamePlaceAsGrowth) {
    Layout(300, 200);
    EXPECT_EQ(Layout(300, 200), AT_300_BY_200);
}

// Height alone picks the column's order and width alone the row's. An unchanged dimension counts
// as growth, so 640 x 480 to 500 x 480 still gives BOTTOM_UP.
TEST_F(LayoutTest, MoveOrderFollowsTheDirectionOfEachChange) {
    const struct {
        const char* what;
        unsigned fromW, fromH, toW, toH;
        std::vector<int> column, row;
    } cases[] = {
        {"both grow", 300, 200, 640, 480, BOTTOM_UP, RIGHT_TO_LEFT},
        {"only the width shrinks", 640, 480, 500, 480, BOTTOM_UP, LEFT_TO_RIGHT},
        {"only the height shrinks", 640, 480, 640, 300, TOP_DOWN, RIGHT_TO_LEFT},
        {"height shrinks, width grows", 400, 480, 640, 300, TOP_DOWN, RIGHT_TO_LEFT},
        {"width shrinks, height grows", 640, 300, 400, 480, BOTTOM_UP, LEFT_TO_RIGHT},
        {"both shrink", 640, 480, 300, 200, TOP_DOWN, LEFT_TO_RIGHT},
    };
    for (const auto& c : cases) {
        // Only establishes the size the next call is compared with; its own moves are discarded.
        Layout(c.fromW, c.fromH);
        EXPECT_EQ(Order(Layout(c.toW, c.toH)), Expected(c.column, c.row)) << c.what;
    }
}

TEST_F(LayoutTest, ATinyMinimisedSizeIsLaidOutAsItIsAndTheRestoreCountsAsGrowth) {
    Layout(300, 200);
    std::vector<Move> minimised = Layout(0, 0);
    EXPECT_EQ(Order(minimised), Expected(TOP_DOWN, LEFT_TO_RIGHT));
    // The same offsets as at 300 by 200, not clamped: the log's width is 0 - 90 = -90 and the
    // server box's 0 - 212 = -212.
    const std::vector<Move> negative = {
        {IDC_LOG, 5, 26, -90, -86},          {IDC_INPUT, 5, -55, -90, 50},      {IDC_CLEAR, -80, 26, 75, 23},
        {IDC_SEND, -80, -55, 75, 23},        {IDC_AUTOSEND, -80, -30, 75, 23},  {IDC_SERVER_LABEL, 5, 5, 40, 16},
        {IDC_SERVER, 50, 5, -212, 16},       {IDC_PORT_LABEL, -157, 5, 27, 16}, {IDC_PORT, -125, 5, 40, 16},
        {IDC_CONNECT, -80, 4, 75, 16},
    };
    EXPECT_EQ(minimised, negative);

    EXPECT_EQ(Layout(300, 200), AT_300_BY_200);
}

struct SizingCase {
    plat::WPARAM edge;
    plat::RECT before;
    plat::RECT after;
};

// The tests below use EXPECT_TRUE with this operator, since GoogleTest's templates would not find
// it here for a type from plat.
bool operator==(const plat::RECT& a, const plat::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The minimum is 250 x 200. Dragging the left edge of the 200 x 150 rectangle gives left = 300 -
// 250 = 50, while the height stays 150 because no horizontal edge is dragged.
TEST(EnforceMinimumSize, OnlyTheDraggedEdgeMovesAndTopOrBottomComesFirst) {
    const plat::RECT small = {100, 100, 300, 250};  // 200 x 150
    const plat::RECT large = {100, 100, 600, 500};
    const plat::RECT justLarger = {100, 100, 351, 301};  // 251 x 201
    const SizingCase cases[] = {
        {WMSZ_LEFT, small, {50, 100, 300, 250}},
        {WMSZ_RIGHT, small, {100, 100, 350, 250}},
        {WMSZ_TOP, small, {100, 50, 300, 250}},
        {WMSZ_TOPLEFT, small, {50, 50, 300, 250}},
        {WMSZ_TOPRIGHT, small, {100, 50, 350, 250}},
        {WMSZ_BOTTOM, small, {100, 100, 300, 300}},
        {WMSZ_BOTTOMLEFT, small, {50, 100, 300, 300}},
        {WMSZ_BOTTOMRIGHT, small, {100, 100, 350, 300}},
        {0, small, small},
        {9, small, small},
        {0x10004, small, small},  // TOPLEFT in the low word only: not a code
        {WMSZ_TOPLEFT, large, large},
        {WMSZ_TOPLEFT, justLarger, justLarger},
        {WMSZ_BOTTOMRIGHT, justLarger, justLarger},
        // Edges dragged past each other give negative extents: signed compares.
        {WMSZ_RIGHT, {300, 100, 100, 300}, {300, 100, 550, 300}},
        {WMSZ_TOP, {100, 400, 350, 300}, {100, 100, 350, 300}},
        // Left of and above the primary screen.
        {WMSZ_BOTTOMLEFT, {-400, -300, -200, -150}, {-450, -300, -200, -100}},
    };
    for (const SizingCase& c : cases) {
        plat::RECT rect = c.before;
        EnforceMinimumSize(c.edge, &rect);
        EXPECT_TRUE(rect == c.after) << "edge " << c.edge << ": " << rect.left << ", " << rect.top << ", "
                                     << rect.right << ", " << rect.bottom;
    }
}

}  // namespace
