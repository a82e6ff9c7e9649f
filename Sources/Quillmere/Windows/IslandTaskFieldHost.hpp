#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QImage;
class QLineEdit;
class QWindow;

namespace quillmere {

class IslandExpandedPagesView;

// The schedule page's new-task field on screen: a real QLineEdit in a child window of the
// island's panel, laid over the card where the page paints its field, so that input methods
// (Chinese included), selection and the clipboard work as in any other text field. What is
// typed goes to the card's draft, Return adds the to-do, and the panel borrows the keyboard only
// while the field has the focus.
class IslandTaskFieldHost final : public QObject {
    Q_OBJECT
public:
    // `card` gives the card of the current expansion (or null) whenever asked; the pointer it
    // returns is not kept. `setAllowKeyInput` lends the panel the keyboard, or takes it back.
    // `pointerCrossed` runs when the field is about to show and when the pointer enters or
    // leaves it: the panel sees no crossing of its own when the pointer leaves the island
    // straight from the field.
    IslandTaskFieldHost(QWindow& panel, std::function<IslandExpandedPagesView*()> card,
                        std::function<void(bool)> setAllowKeyInput, std::function<void()> pointerCrossed);
    ~IslandTaskFieldHost() override;

    // After every frame: lays the field over the card's, or hides it when no card shows one.
    void follow();

    // The frame the panel just drew, in device pixels: the field shows the card's own pixels
    // under it as its background, so it takes on whatever material the card is made of (a
    // translucent glass card shows through it as everywhere else).
    void takeBackdrop(const QImage& frame, double devicePixelRatio);

    // The panel gave the keyboard back (the card closed): the field lets go of the focus and
    // does not take it again.
    void dropFocus();

    QLineEdit& lineEdit() { return *edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusWindowChanged(QWindow* window);
    void setFocused(bool focused);

    QWindow& panel_;
    std::function<IslandExpandedPagesView*()> card_;
    std::function<void(bool)> setAllowKeyInput_;
    std::function<void()> pointerCrossed_;
    std::unique_ptr<QLineEdit> edit_;
    const IslandExpandedPagesView* hostedCard_ = nullptr; // compared only, never used
    bool focused_ = false;
    bool backdropShown_ = false;
};

} // namespace quillmere
