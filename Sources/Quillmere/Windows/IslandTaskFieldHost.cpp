#include "Quillmere/Windows/IslandTaskFieldHost.hpp"

#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QWindow>
#include <cmath>

namespace quillmere {

namespace {

// A line edit whose background is a picture given to it, drawn as is (its alpha included), with
// the text and the caret over it.
class BackdropLineEdit final : public QLineEdit {
public:
    void setBackdrop(QImage backdrop) {
        if (backdrop_ != backdrop) {
            backdrop_ = std::move(backdrop);
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!backdrop_.isNull()) {
            QPainter painter(this);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRectF(rect()), backdrop_);
        }
        QLineEdit::paintEvent(event);
    }

private:
    QImage backdrop_;
};

// Where the field's window lies in the panel: whole pixels around the card's text box.
QRect fieldGeometry(const QRectF& frame) {
    return QRect(static_cast<int>(std::floor(frame.left())), static_cast<int>(std::floor(frame.top())),
                 static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height())));
}

} // namespace

IslandTaskFieldHost::IslandTaskFieldHost(QWindow& panel,
                                         std::function<IslandExpandedPagesView*()> currentCard,
                                         std::function<void(bool)> setAllowKeyInput,
                                         std::function<void()> pointerCrossed)
    : panel_(panel), card_(std::move(currentCard)), setAllowKeyInput_(std::move(setAllowKeyInput)),
      pointerCrossed_(std::move(pointerCrossed)), edit_(std::make_unique<BackdropLineEdit>()) {
    edit_->setFrame(false);
    // With an alpha channel of its own, so the backdrop's translucency reaches the screen.
    edit_->setAttribute(Qt::WA_TranslucentBackground);
    edit_->setAttribute(Qt::WA_NativeWindow);
    edit_->setAttribute(Qt::WA_ShowWithoutActivating);
    edit_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setContentsMargins(0, 0, 0, 0);
    // A child window of the panel: it moves, stacks and is cut to shape with it.
    edit_->winId();
    // Showing the field takes no keyboard; only a click in it does.
    edit_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    edit_->windowHandle()->setParent(&panel_);
    edit_->installEventFilter(this);

    connect(edit_.get(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (IslandExpandedPagesView* card = card_()) {
            card->setNewTaskDraft(text);
        }
    });
    connect(edit_.get(), &QLineEdit::returnPressed, this, [this] {
        if (IslandExpandedPagesView* card = card_()) {
            card->submitNewTask();
            // Emptied once added; a blank draft stays as typed.
            if (edit_->text() != card->newTaskDraft()) {
                edit_->setText(card->newTaskDraft());
            }
        }
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &IslandTaskFieldHost::focusWindowChanged);
}

IslandTaskFieldHost::~IslandTaskFieldHost() {
    disconnect(qGuiApp, nullptr, this, nullptr);
    if (IslandExpandedPagesView* card = card_ ? card_() : nullptr) {
        card->onTaskFieldFocusChanged() = nullptr;
        card->setTaskFieldHosted(false);
    }
    edit_->removeEventFilter(this);
}

void IslandTaskFieldHost::follow() {
    IslandExpandedPagesView* card = card_();
    const auto field = card != nullptr ? card->taskField() : std::nullopt;
    if (card != hostedCard_ || (card != nullptr && !card->onTaskFieldFocusChanged())) {
        // Another card (every expansion makes a new one), or none: its draft starts empty.
        hostedCard_ = card;
        setFocused(false);
        if (card != nullptr) {
            card->setTaskFieldHosted(true);
            card->onTaskFieldFocusChanged() = [this](bool focused) { setFocused(focused); };
            edit_->setText(card->newTaskDraft());
        }
    }
    if (!field) {
        if (card != nullptr) {
            card->setTaskFieldFocused(false);
        }
        setFocused(false);
        edit_->hide();
        return;
    }

    const QRect frame = fieldGeometry(field->frame);
    if (edit_->geometry() != frame) {
        edit_->setGeometry(frame);
    }
    QFont font = typography::font({.size = field->fontSize});
    if (edit_->font() != font) {
        edit_->setFont(font);
    }
    // Until the panel has given the card's pixels, the field's row over a dark card.
    const bool backdrop = backdropShown_;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, backdrop ? QColor(Qt::transparent) : field->background);
    palette.setColor(QPalette::Window, backdrop ? QColor(Qt::transparent) : field->background);
    palette.setColor(QPalette::Text, colors::white());
    palette.setColor(QPalette::PlaceholderText, field->placeholderColor);
    palette.setColor(QPalette::Highlight, colors::cyan(0.5));
    palette.setColor(QPalette::HighlightedText, colors::white());
    if (edit_->palette() != palette) {
        edit_->setPalette(palette);
    }
    if (edit_->placeholderText() != field->placeholder) {
        edit_->setPlaceholderText(field->placeholder);
    }
    if (edit_->text() != card->newTaskDraft()) {
        edit_->setText(card->newTaskDraft());
    }
    if (!edit_->isVisible()) {
        // Before it shows: mapped, the field's window may already hold the keyboard.
        if (pointerCrossed_) {
            pointerCrossed_();
        }
        edit_->show();
    }
}

void IslandTaskFieldHost::takeBackdrop(const QImage& frame, double devicePixelRatio) {
    IslandExpandedPagesView* card = card_();
    const auto field = card != nullptr ? card->taskField() : std::nullopt;
    if (!field) {
        return;
    }
    const QRectF logical(fieldGeometry(field->frame));
    const QRect pixels(static_cast<int>(std::round(logical.left() * devicePixelRatio)),
                       static_cast<int>(std::round(logical.top() * devicePixelRatio)),
                       static_cast<int>(std::round(logical.width() * devicePixelRatio)),
                       static_cast<int>(std::round(logical.height() * devicePixelRatio)));
    if (!frame.rect().contains(pixels)) {
        return;
    }
    QImage backdrop = frame.copy(pixels);
    backdrop.setDevicePixelRatio(devicePixelRatio);
    static_cast<BackdropLineEdit&>(*edit_).setBackdrop(std::move(backdrop));
    backdropShown_ = true;
}

bool IslandTaskFieldHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_.get() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave) &&
        pointerCrossed_) {
        pointerCrossed_();
    }
    if (watched == edit_.get() && event->type() == QEvent::MouseButtonPress) {
        // The panel never takes the focus by itself: a click in the field asks for it.
        if (IslandExpandedPagesView* card = card_()) {
            card->setTaskFieldFocused(true);
        }
    }
    return QObject::eventFilter(watched, event);
}

void IslandTaskFieldHost::setFocused(bool focused) {
    if (focused_ == focused) {
        return;
    }
    focused_ = focused;
    setAllowKeyInput_(focused);
    edit_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !focused);
    if (focused) {
        edit_->windowHandle()->requestActivate();
        edit_->setFocus(Qt::MouseFocusReason);
    } else {
        edit_->clearFocus();
    }
}

void IslandTaskFieldHost::dropFocus() {
    if (!focused_) {
        return;
    }
    focused_ = false;
    edit_->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    edit_->clearFocus();
    // Hidden now, not at the next frame: a focused window that hides hands the keyboard to the
    // panel, which would then keep it.
    edit_->hide();
    if (IslandExpandedPagesView* card = card_()) {
        card->setTaskFieldFocused(false);
    }
}

void IslandTaskFieldHost::focusWindowChanged(QWindow* window) {
    if (!focused_ || window == edit_->windowHandle()) {
        return;
    }
    if (window == &panel_) {
        // The window manager activated the panel itself; the keys belong in the field.
        edit_->windowHandle()->requestActivate();
        return;
    }
    // The user went on to another window: typing here is over.
    if (IslandExpandedPagesView* card = card_()) {
        card->setTaskFieldFocused(false);
    }
    setFocused(false);
}

} // namespace quillmere
