#pragma once

#include "models/server_node.h"
#include "screens/server_row.h"
#include "widgets/implicit_animation.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <memory>
#include <utility>
#include <vector>

class Clock;

// The scrolling list of locations. It keeps the whole catalogue as values and
// lays out and paints only the rows in view, so a catalogue of tens of thousands
// of entries opens, scrolls and stands still as cheaply as one of six: while
// nothing moves, only the dots of the rows in view breathe.
//
// A tap on a row chooses it. From the keyboard the list holds a current row (the
// chosen one when the list opens): Up and Down, Page Up and Page Down, Home and
// End move it, Tab and Shift+Tab walk the rows in order before leaving the list,
// Enter and Space choose it. For assistive technology it is a list whose items
// read name, country, tier and latency, the chosen one selected.
class ServerList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 10;
    static constexpr int bottomPadding = 16;
    // Room beside the rows for the scroll bar, so it never covers them.
    static constexpr int scrollBarRoom = 10;

    explicit ServerList(Clock &clock, QWidget *parent = nullptr);
    ~ServerList() override;

    // Shows `servers` with the entry `selectedId` chosen. The same entries (the same
    // ids in the same order) are updated in place and the chosen look glides to its
    // new row; other entries start afresh, the chosen row at once.
    void setEntries(const QList<ServerNode> &servers, const QString &selectedId);
    // The list's breath (0..1): only the dots of the rows in view follow it.
    void setPulse(double pulse);

    int count() const { return int(_entries.size()); }
    // Row `index` as it is drawn now, and where (viewport coordinates, scrolled).
    ServerRow row(int index) const;
    QRect rowRect(int index) const;
    // The rows in view: first, and one past the last.
    std::pair<int, int> visibleRows() const;
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    // Chooses row `index`, as a tap on it does.
    void choose(int index);
    // Changes whenever the entries start afresh (the rows of assistive technology go stale).
    int generation() const { return _generation; }

signals:
    void chosen(const ServerNode &node);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A row gliding between the plain and the chosen look.
    struct Glide {
        QString id;
        std::unique_ptr<ImplicitAnimation<double>> look;
    };

    static constexpr int _pitch = ServerRow::rowHeight + rowSpacing;

    double _selectedLook(int index) const;
    void _glideSelection(const QString &from, const QString &to);
    void _updateRow(int index);
    void _updateScrollRange();
    void _scrollTo(int index);
    int _rowAt(const QPoint &point) const;
    void _setHovered(int index);
    void _announceCurrent();

    Clock &_clock;
    QList<ServerNode> _entries;
    QHash<QString, int> _indexById;
    QString _selectedId;
    std::vector<Glide> _glides;
    double _pulse = 0.0;
    int _current = 0;
    int _hovered = -1;
    int _pressed = -1;
    int _generation = 0;
};
