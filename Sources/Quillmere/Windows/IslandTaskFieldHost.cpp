#include "Quillmere/Windows/IslandTaskFieldHost.hpp"

#include "Quillmere/Views/IslandExpandedPagesView.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/Kit/Typography.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>
#include <cmath>

namespace quillmere {

IslandTaskFieldHost::IslandTaskFieldHost(QWindow& panel,
                                         std::function<IslandExpandedPagesView*()> currentCard,
                                         std::function<void(bool)> setAllowKeyInput,
                                         std::function<void()> pointerCrossed)
    : panel_(panel), card_(std::move(currentCard)), setAllowKeyInput_(std::move(setAllowKeyInput)),
      pointerCrossed_(std::move(pointerCrossed)), edit_(std::make_unique<QLineEdit>()) {
    edit_->setFrame(false);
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

    const QRect frame(static_cast<int>(std::floor(field->frame.left())),
                      static_cast<int>(std::floor(field->frame.top())),
                      static_cast<int>(std::ceil(field->frame.width())),
                      static_cast<int>(std::ceil(field->frame.height())));
    if (edit_->geometry() != frame) {
        edit_->setGeometry(frame);
    }
    QFont font = typography::font({.size = field->fontSize});
    if (edit_->font() != font) {
        edit_->setFont(font);
    }
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, field->background);
    palette.setColor(QPalette::Window, field->background);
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
