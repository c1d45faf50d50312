#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QWindow>
#include <chrono>
#include <memory>

class AnimationController;
class Clock;

// The window's page stack (the navigator). Pages are replaced, never pushed:
// the newcomer takes the current page's place and the old page is deleted.
// A replacement in a shown window plays the page transition: the new page
// fades in (opacity 0 to 1) and grows from 97 % to 100 % on one ease-out-cubic
// curve over the old page's last picture. The new page takes the keyboard focus.
//
// While the window cannot be seen (hidden into the tray, minimised, or not
// exposed: covered or off every screen) the pages do not paint at all, whatever
// keeps moving in them, and the clock runs no frames; they are painted once more
// when the window comes back.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    // Pages are only ever replaced, never popped, so the transition only runs forwards.
    static constexpr std::chrono::milliseconds transitionDuration{360};

    explicit PageStack(Clock &clock, QWidget *parent = nullptr);
    ~PageStack() override;

    // Replaces the current page with `page`.
    void replaceCurrent(QWidget *page);
    // Removes every page and shows `page` alone.
    void replaceAll(QWidget *page);

    bool isTransitioning() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TransitionOverlay;

    void _present(QWidget *page, bool removeEveryPage);
    void _onTransitionFrame();
    void _watchWindow();
    void _syncSeen();

    Clock &_clock;
    std::unique_ptr<AnimationController> _transition;
    TransitionOverlay *_overlay;
    QPointer<QWidget> _window;
    QPointer<QWindow> _windowHandle;
    bool _exposed = true;
};
