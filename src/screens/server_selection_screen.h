#pragma once

#include "models/server_node.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

struct AppContext;
class AnimationController;
class GlassIconButton;
class SelectionBackground;
class ServerList;

// The list of locations, opened over the main screen. It shows the catalogue
// with the chosen entry marked; a tap on a row chooses it and closes the list,
// the close button closes it without a choice. The keyboard starts on the chosen
// row; Tab walks the rows, then the close button.
class ServerSelectionScreen : public QWidget {
    Q_OBJECT
public:
    explicit ServerSelectionScreen(AppContext &context, QWidget *parent = nullptr);
    ~ServerSelectionScreen() override;

    // Called when the screen closes itself: with the chosen entry, or none.
    void setOnClose(std::function<void(const std::optional<ServerNode> &)> onClose);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Header;

    void _rebuild();
    void _select(const ServerNode &node);
    void _close();

    AppContext &_context;
    std::unique_ptr<AnimationController> _pulse;
    std::function<void(const std::optional<ServerNode> &)> _onClose;
    SelectionBackground *_background;
    Header *_header;
    GlassIconButton *_closeButton;
    ServerList *_list;
};
