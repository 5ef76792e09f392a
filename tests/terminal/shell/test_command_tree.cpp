// The command tree as drawn: dotted lines join items to their parents and siblings (the root
// items too), and items with children carry a box with + or -.
#include "terminal/shell/CommandView.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

struct TreeDrawing {
    CKeyTrapTreeCtrl tree{nullptr, 1033};
    QImage image;
    QRgb line = 0, sign = 0;

    TreeDrawing()
    {
        tree.resize(300, 200);
        tree.show();
        line = tree.palette().color(QPalette::Dark).rgb();
        sign = tree.palette().color(QPalette::Text).rgb();
    }
    void Grab() { image = tree.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The centre of the column an item's line and box sit in, and its row's centre.
    QPoint Joint(HTREEITEM item)
    {
        const QRect r = tree.visualItemRect(CKeyTrapTreeCtrl::Item(item));
        return QPoint(r.left() - tree.indentation() + tree.indentation() / 2, r.top() + r.height() / 2);
    }
    // Line pixels on the vertical from y0 to y1 (inclusive) at x.
    int LineDots(int x, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += image.pixel(x, y) == line;
        return n;
    }
};

TEST(CommandTree, LinesJoinSiblingsAndParentsAndBoxesMarkBranches)
{
    TreeDrawing d;
    CKeyTrapTreeCtrl& t = d.tree;
    HTREEITEM root = t.InsertItem(nullptr, "QMX 64 Commands", nullptr, true);
    HTREEITEM a = t.InsertItem(root, "Logging", nullptr);
    HTREEITEM b = t.InsertItem(root, "Configuration", nullptr);
    HTREEITEM b1 = t.InsertItem(b, "Set channel range", nullptr);
    HTREEITEM second = t.InsertItem(nullptr, "Second set", nullptr, true);
    t.InsertItem(second, "Other", nullptr);
    t.ExpandBranch(root);
    d.Grab();

    const QPoint pa = d.Joint(a), pb = d.Joint(b), pb1 = d.Joint(b1), pr = d.Joint(root), ps = d.Joint(second);
    const int rowHeight = t.visualItemRect(CKeyTrapTreeCtrl::Item(a)).height();
    ASSERT_GT(rowHeight, 8);
    // Siblings A and B, from A's row down to B's box: every other pixel.
    const int span = (pb.y() - 5) - (pa.y() + 1) + 1;
    EXPECT_GE(d.LineDots(pa.x(), pa.y() + 1, pb.y() - 5), span / 2);
    // The root items joined past the whole open branch between them.
    EXPECT_GE(d.LineDots(pr.x(), pr.y() + 5, ps.y() - 5), ((ps.y() - 5) - (pr.y() + 5)) / 2);
    // The joint to the item's text.
    int across = 0;
    for (int x = pa.x(); x < pa.x() + t.indentation() / 2; ++x)
        across += d.image.pixel(x, pa.y()) == d.line;
    EXPECT_GE(across, t.indentation() / 4);
    // B is the last child: nothing below it in its column, and B1's column ends at B1.
    EXPECT_EQ(d.LineDots(pb.x(), pb1.y() - rowHeight / 2 + 1, pb1.y() + rowHeight / 2 - 1), 0);
    EXPECT_EQ(d.LineDots(pb1.x(), pb1.y() + 1, pb1.y() + rowHeight / 2 - 1), 0);
    // Open branches show -, closed ones +.
    EXPECT_EQ(d.image.pixel(pr.x() - 2, pr.y()), d.sign);
    EXPECT_NE(d.image.pixel(pr.x(), pr.y() - 2), d.sign);
    EXPECT_EQ(d.image.pixel(ps.x(), ps.y() - 2), d.sign);
    EXPECT_EQ(d.image.pixel(ps.x() - 4, ps.y() - 4), d.line) << "the box's corner";
}

} // namespace
