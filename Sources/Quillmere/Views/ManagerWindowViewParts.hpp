#pragma once

// The pieces the manager console is built from: a few native controls with the console's look
// (switches, continuous sliders), the painted parts (chips, pill, cards, key caps, the stage) and
// the binding that keeps every control in step with the store.

#include "Quillmere/Views/Kit/Typography.hpp"
#include "QuillmereCore/IslandSettings.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;
class QWheelEvent;

namespace quillmere {

class IslandStore;

namespace manager {

QString text(std::string_view utf8);
// A fraction with a fixed number of decimals, in the POSIX form whatever the locale.
QString fixed(double value, int decimals);
// round(x), halves away from zero.
long long rounded(double value);
QFont font(double size, FontWeight weight = FontWeight::regular, bool digits = false);
// The palette's text colour at the secondary and quaternary strengths.
QColor secondary(const QWidget& widget, double opacity = 1);
QColor quaternary(const QWidget& widget, double opacity = 1);
QColor primary(const QWidget& widget, double opacity = 1);
QLabel* label(const QString& text, double size, FontWeight weight = FontWeight::regular,
              bool isSecondary = false);

// Every control registers how it reads the store; the view runs them all when the store
// changes, so nothing shown is ever a copy that could drift from the store.
class Binding {
public:
    explicit Binding(IslandStore& store) : store_(store) {}
    IslandStore& store() const { return store_; }
    void onRefresh(std::function<void()> refresh);
    void refresh() const;
    // One field of the settings, written through the store's hook at once.
    void write(const std::function<void(IslandSettings&)>& change) const;

private:
    IslandStore& store_;
    std::vector<std::function<void()>> refreshers_;
};

// An on/off switch that is still a check box to the keyboard, the accessibility tree and tests.
class SwitchBox : public QCheckBox {
public:
    explicit SwitchBox(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A slider over a range of real numbers, fine enough to read as continuous.
class ContinuousSlider : public QSlider {
public:
    ContinuousSlider(double minimum, double maximum, int steps, QWidget* parent = nullptr);
    double valueF() const;
    // Moves to the nearest position, notifying as a user's move would.
    void setValueF(double value);
    // Shows a value without notifying.
    void showValue(double value);

private:
    int positionOf(double value) const;
    double minimum_;
    double maximum_;
    int steps_;
};

// A capsule button drawn only by its label, tinted.
class CapsuleChip : public QAbstractButton {
public:
    CapsuleChip(const QString& text, QColor tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

// A row that scrolls sideways only, without scroll bars: any wheel over it moves it sideways
// (a plain mouse wheel has no sideways axis), and a child that takes the keyboard focus is
// brought into view.
class SidewaysScrollArea : public QScrollArea {
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);
    // Watches the child for the focus; call for each focusable child of the row.
    void watchFocus(QWidget* child);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The header's little capsule: a dot and the island's surface mode in words.
class StatusPill : public QWidget {
public:
    using QWidget::QWidget;
    void show(const QString& text, bool isEnabled);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool isEnabled_ = true;
};

// The header's 40 × 40 application icon, cyan while the island is on, gray while it is off.
class HeaderIcon : public QWidget {
public:
    explicit HeaderIcon(QWidget* parent = nullptr);
    void setEnabledLook(bool enabled);
    bool enabledLook() const { return enabled_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool enabled_ = true;
};

// A widget that paints a rounded, filled and optionally edged card behind its children.
class CardFrame : public QWidget {
public:
    CardFrame(double radius, double fillOpacity, double strokeOpacity, QWidget* parent = nullptr);
    // The regular glass of the header bar rather than a flat fill.
    void setGlass(bool glass) { glass_ = glass; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    double fillOpacity_;
    double strokeOpacity_;
    bool glass_ = false;
};

// One segment of a segmented choice. The chosen one is drawn in the palette's selection
// colours: Fusion marks a checked button by a shade only, which reads as no choice at all.
class SegmentButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A shortcut shown as a key cap.
class KeyCap : public QWidget {
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One line of text that ends in "…" when the column is too narrow for it, whole in its tooltip.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A coloured dot (activity rows, footprint card and the like).
class Dot : public QWidget {
public:
    Dot(double diameter, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double diameter_;
    QColor color_;
};

// A system symbol as a widget.
class SymbolWidget : public QWidget {
public:
    SymbolWidget(std::string_view name, double pointSize, QColor color,
                 FontWeight weight = FontWeight::regular, QWidget* parent = nullptr);
    void setSymbol(std::string_view name);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    double pointSize_;
    QColor color_;
    FontWeight weight_;
};

// The detail column's sections; each returns the widget the view stacks.
QWidget* makeOverviewSection(Binding& binding);
QWidget* makeAppearanceSection(Binding& binding);
QWidget* makeMotionSection(Binding& binding);
QWidget* makeModulesSection(Binding& binding);
QWidget* makeSystemSection(Binding& binding);
// A grouped form page: its boxes stack in a scroll area.
QWidget* makeFormPage(const std::vector<QWidget*>& groups);

// Controls bound to one setting. Each one's object name is the setting's field name.
SwitchBox* boundToggle(Binding& binding, const QString& text, bool IslandSettings::*field, const char* name);
QLabel* valueLabel(double minimumWidth = 0);

} // namespace manager
} // namespace quillmere
