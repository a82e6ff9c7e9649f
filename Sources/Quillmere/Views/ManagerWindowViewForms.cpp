/*
 * Builds the appearance, motion, modules and system settings pages as titled form groups handed to
 * makeFormPage. Most controls bind to one IslandSettings field through a pointer to member: a user
 * signal writes the new value with binding.write, and a callback registered with binding.onRefresh
 * sets the control back from the value the store holds. Refreshes that set a control
 * programmatically either block its signals or listen only to signals that programmatic changes do
 * not emit, so a refresh never writes back. Refresh callbacks also fill notes, rebuild the screen
 * list and hide rows that do not apply.
 */
#include "Quillmere/IslandStore.hpp"
#include "Quillmere/Views/Kit/Colors.hpp"
#include "Quillmere/Views/ManagerWindowViewParts.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quillmere::manager {

namespace {

// A titled box and its form layout; the box owns the form.
struct Group {
    QGroupBox* box;
    QFormLayout* form;
};

// Fields grow to the available width and rows never wrap, so each label stays to the left of its
// control.
Group group(const QString& header) {
    auto* box = new QGroupBox(header);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    return {box, form};
}

// A picker over an enumeration's cases, bound to one setting.
template <typename E> QComboBox* boundPicker(Binding& binding, E IslandSettings::*field, const char* name) {
    // Items are added in allCases<E>() order, so combo index i stands for allCases<E>()[i]; both
    // the write and the refresh below rely on this.
    auto* picker = new QComboBox;
    picker->setObjectName(QString::fromLatin1(name));
    for (const E value : allCases<E>()) {
        picker->addItem(text(title(value)));
    }
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [&binding, field](int index) {
        // The index is -1 when the combo has no current item, and there is no case to write.
        if (index < 0) {
            return;
        }
        binding.write([&](IslandSettings& settings) {
            settings.*field = allCases<E>()[static_cast<std::size_t>(index)];
        });
    });
    binding.onRefresh([&binding, picker, field] {
        const auto& cases = allCases<E>();
        const auto found = std::find(cases.begin(), cases.end(), binding.store().settings().*field);
        // Blocked so that setting the index does not emit currentIndexChanged and write the same
        // value back.
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(static_cast<int>(found - cases.begin()));
    });
    return picker;
}

// A label, a gap and the value it reads, over a slider; the slider writes through `write` and
// shows what the store kept.
struct SliderRow {
    // The row's container widget, its slider and the label that shows the value.
    QWidget* widget;
    ContinuousSlider* slider;
    QLabel* value;
};

// Builds an unbound row: boundSlider adds the usual wiring, and the hover-delay row wires its own.
// The value label's object name is name plus "Value", so "scaleFactor" gives "scaleFactorValue".
SliderRow sliderRow(const QString& caption, double minimum, double maximum, int steps, double valueWidth,
                    const char* name) {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(caption));
    top->addStretch(1);
    QLabel* value = valueLabel(valueWidth);
    value->setObjectName(QStringLiteral("%1Value").arg(QString::fromLatin1(name)));
    top->addWidget(value);
    column->addLayout(top);
    auto* slider = new ContinuousSlider(minimum, maximum, steps);
    slider->setObjectName(QString::fromLatin1(name));
    column->addWidget(slider);
    return {widget, slider, value};
}

// Slider movement reads valueF() and writes it; the refresh passes the stored value to both the
// slider and format. The label therefore shows the store's value, not the raw slider position: a
// stored scaleFactor of 1.2 reads "120%".
SliderRow boundSlider(Binding& binding, const QString& caption, double IslandSettings::*field, double minimum,
                      double maximum, int steps, double valueWidth, const char* name,
                      std::function<QString(double)> format) {
    SliderRow row = sliderRow(caption, minimum, maximum, steps, valueWidth, name);
    QObject::connect(row.slider, &QSlider::valueChanged, row.slider, [&binding, slider = row.slider, field] {
        const double value = slider->valueF();
        binding.write([&](IslandSettings& settings) { settings.*field = value; });
    });
    binding.onRefresh([&binding, row, field, format = std::move(format)] {
        const double stored = binding.store().settings().*field;
        row.slider->showValue(stored);
        row.value->setText(format(stored));
    });
    return row;
}

// A button in the 11.5-point font; the name becomes its object name.
QPushButton* smallButton(const QString& caption, const char* name) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(font(11.5));
    return button;
}

// Starts empty, for a refresh or caller to fill; word wrap lets long texts break across lines
// inside the form.
QLabel* note(double size = 11.5) {
    QLabel* result = label({}, size, FontWeight::regular, true);
    result->setWordWrap(true);
    return result;
}

// Every case of an enumeration as a button of one exclusive group (segments or an inline list of
// radio buttons), bound to one setting. Each button's object name is the case's raw value.
template <typename Button, typename Line, typename E>
QWidget* boundChoice(Binding& binding, E IslandSettings::*field, const char* name,
                     const std::function<QString(E)>& caption) {
    // Each button's id is the enum's integer value, so idClicked converts back with
    // static_cast<E>(id) and the refresh finds the button by that same value.
    auto* choice = new QWidget;
    choice->setObjectName(QString::fromLatin1(name));
    auto* line = new Line(choice);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* buttons = new QButtonGroup(choice);
    for (const E value : allCases<E>()) {
        auto* button = new Button(caption(value));
        button->setObjectName(text(rawValue(value)));
        button->setCheckable(true);
        buttons->addButton(button, static_cast<int>(value));
        line->addWidget(button);
    }
    // idClicked fires only on user clicks, not on setChecked, so the refresh below needs no signal
    // blocker.
    QObject::connect(buttons, &QButtonGroup::idClicked, choice, [&binding, field](int id) {
        binding.write([&](IslandSettings& settings) { settings.*field = static_cast<E>(id); });
    });
    binding.onRefresh([&binding, buttons, field] {
        // A stored value with no matching button leaves the checked button unchanged; QButtonGroup
        // is exclusive by default, so checking one unchecks the rest.
        if (QAbstractButton* current = buttons->button(static_cast<int>(binding.store().settings().*field))) {
            current->setChecked(true);
        }
    });
    return choice;
}

} // namespace

QWidget* makeAppearanceSection(Binding& binding) {
    // The store is taken once because the centre button and the page refresh call it directly.
    IslandStore& store = binding.store();

    Group mount = group(QStringLiteral("安装形态"));
    QWidget* segments = boundChoice<SegmentButton, QHBoxLayout>(
        binding, &IslandSettings::mountMode, "mountMode",
        std::function<QString(MountMode)>([](MountMode mode) { return text(title(mode)); }));
    mount.form->addRow(QStringLiteral("贴合模式"), segments);
    // Filled by the page refresh with the subtitle of the current mount mode.
    QLabel* mountNote = note();
    mount.form->addRow(mountNote);

    Group look = group(QStringLiteral("外观材质与待机细节"));
    look.form->addRow(QStringLiteral("材质主题"),
                      boundPicker(binding, &IslandSettings::materialTheme, "materialTheme"));
    QLabel* materialNote = note();
    look.form->addRow(materialNote);
    look.form->addRow(QStringLiteral("待机展示策略"),
                      boundPicker(binding, &IslandSettings::idleBehavior, "idleBehavior"));
    look.form->addRow(boundToggle(binding, QStringLiteral("待机胶囊显示 TrueDepth 蓝宝石光学镜头微纹"),
                                  &IslandSettings::showHardwareLensDetail, "showHardwareLensDetail"));
    look.form->addRow(boundToggle(binding,
                                  QStringLiteral("待机胶囊显示数字时钟（默认关闭以保持 1:1 官方隐匿纯黑感）"),
                                  &IslandSettings::showIdleClock, "showIdleClock"));

    Group geometry = group(QStringLiteral("4K 显示器几何适配与 30pt 菜单栏位置"));
    auto* screens = new QComboBox;
    screens->setObjectName(QStringLiteral("preferredScreenID"));
    // activated fires only on user choice, not when the refresh rebuilds the list or sets the
    // index. Each item's data is a screen id, and an item with no data is skipped.
    QObject::connect(screens, &QComboBox::activated, screens, [&binding, screens](int index) {
        const QVariant id = screens->itemData(index);
        if (id.isValid()) {
            binding.write(
                [&](IslandSettings& settings) { settings.preferredScreenID = id.value<std::uint32_t>(); });
        }
    });
    geometry.form->addRow(QStringLiteral("目标显示器"), screens);
    QLabel* verticalPosition = new QLabel;
    verticalPosition->setObjectName(QStringLiteral("verticalPosition"));
    verticalPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    geometry.form->addRow(QStringLiteral("垂直位置"), verticalPosition);
    // The row index is taken right after the row is added, so the refresh can later hide that row
    // when the mount mode is not topNotch.
    const int verticalPositionRow = geometry.form->rowCount() - 1;

    // Scale runs from 0.85 to 1.65 and is shown as a whole percentage: 0.85 reads "85%".
    const SliderRow scale = boundSlider(binding, QStringLiteral("整体缩放比例（支持 4K 1.0x 屏最大 165%）"),
                                        &IslandSettings::scaleFactor, 0.85, 1.65, 800, 0, "scaleFactor",
                                        [](double v) { return QStringLiteral("%1%").arg(rounded(v * 100)); });
    geometry.form->addRow(scale.widget);

    const SliderRow vertical =
        boundSlider(binding, QStringLiteral("垂直距离屏幕顶端"), &IslandSettings::verticalOffset, 0, 80, 800,
                    44, "verticalOffset", [](double v) { return QStringLiteral("%1 pt").arg(rounded(v)); });
    geometry.form->addRow(vertical.widget);
    auto* verticalButtons = new QHBoxLayout;
    verticalButtons->setSpacing(8);
    struct Preset {
        const char* caption;
        const char* name;
        std::function<double(const IslandStore&)> offset;
    };
    // Each preset computes its offset from the store at click time. The third adds 6 to the target
    // screen's menu bar height: a 30-point bar gives 36.
    const Preset presets[] = {
        {"菜单栏居中 3pt", "verticalOffsetCentred", [](const IslandStore&) { return 3.0; }},
        {"顶边齐平 0pt", "verticalOffsetFlush", [](const IslandStore&) { return 0.0; }},
        // Through the hook like any write, so a tall menu bar still lands inside 0…80.
        {"菜单栏下方 36pt", "verticalOffsetBelowMenuBar",
         [](const IslandStore& s) { return s.targetScreen().menuBarHeight + 6; }},
    };
    for (const Preset& preset : presets) {
        QPushButton* button = smallButton(QString::fromUtf8(preset.caption), preset.name);
        QObject::connect(button, &QPushButton::clicked, button, [&binding, offset = preset.offset] {
            const double value = offset(binding.store());
            binding.write([value](IslandSettings& settings) { settings.verticalOffset = value; });
        });
        verticalButtons->addWidget(button);
    }
    verticalButtons->addStretch(1);
    geometry.form->addRow(verticalButtons);

    // Horizontal offset runs from −600 to 600 points on each side of centre.
    const SliderRow horizontal = boundSlider(
        binding, QStringLiteral("水平居中偏移"), &IslandSettings::horizontalOffset, -600, 600, 12000, 52,
        "horizontalOffset", [](double v) { return QStringLiteral("%1 pt").arg(rounded(v)); });
    geometry.form->addRow(horizontal.widget);
    QPushButton* centre = smallButton(QStringLiteral("归中"), "centerHorizontally");
    // Centring goes through a store method instead of writing horizontalOffset, so the store
    // decides the centred value.
    QObject::connect(centre, &QPushButton::clicked, centre, [&store] { store.centerHorizontally(); });
    auto* centreRow = new QHBoxLayout;
    centreRow->addWidget(centre);
    centreRow->addStretch(1);
    geometry.form->addRow(centreRow);

    binding.onRefresh([&store, mountNote, materialNote, screens, geometry, verticalPosition,
                       verticalPositionRow] {
        const IslandSettings& settings = store.settings();
        mountNote->setText(text(subtitle(settings.mountMode)));
        materialNote->setText(text(subtitle(settings.materialTheme)));

        const ScreenDescriptor target = store.targetScreen();
        const QSignalBlocker blocker(screens);
        const auto& available = store.availableScreens();
        // The list is rebuilt only when the count or any id, checked in order, differs from the
        // store's screens, so an unchanged list is not cleared on every refresh.
        bool sameEntries = screens->count() == static_cast<int>(available.size());
        for (std::size_t i = 0; sameEntries && i < available.size(); ++i) {
            sameEntries = screens->itemData(static_cast<int>(i)).value<std::uint32_t>() == available[i].id;
        }
        if (!sameEntries) {
            screens->clear();
            for (const ScreenDescriptor& screen : available) {
                screens->addItem(QStringLiteral("%1 (%2)%3")
                                     .arg(text(screen.name), text(screen.resolutionText),
                                          screen.isMain ? QStringLiteral(" · 主屏") : QString()),
                                 QVariant::fromValue(screen.id));
            }
        }
        // Selects the preferred screen, or the target screen when no preference is stored.
        // findData returns -1 for an id not in the list, which leaves no item selected.
        screens->setCurrentIndex(
            screens->findData(QVariant::fromValue(settings.preferredScreenID.value_or(target.id))));

        // The vertical position row applies only to the topNotch mount mode, and stays hidden
        // otherwise.
        geometry.form->setRowVisible(verticalPositionRow, settings.mountMode == MountMode::topNotch);
        verticalPosition->setText(QStringLiteral("贴顶刘海精确对齐 %1pt 菜单栏底边")
                                      .arg(static_cast<long long>(target.menuBarHeight)));
    });

    return makeFormPage({mount.box, look.box, geometry.box});
}

QWidget* makeMotionSection(Binding& binding) {
    // The store is taken once for the hover-delay refresh below.
    IslandStore& store = binding.store();

    Group spring = group(QStringLiteral("物理弹簧阻尼曲线"));
    QWidget* presets = boundChoice<QRadioButton, QVBoxLayout>(
        binding, &IslandSettings::motionPreset, "motionPreset",
        std::function<QString(MotionPreset)>([](MotionPreset preset) {
            // Each radio caption carries the preset's spring response, so the timing shows beside
            // the name.
            return QStringLiteral("%1（%2s）")
                .arg(text(title(preset)), fixed(springParameters(preset).response, 2));
        }));
    spring.form->addRow(QStringLiteral("动效曲线"), presets);

    Group metaball = group(QStringLiteral("Metaball 水滴融合与专辑流光"));
    metaball.form->addRow(boundToggle(binding, QStringLiteral("专辑封面主题色动态呼吸光晕"),
                                      &IslandSettings::ambientGlowEnabled, "ambientGlowEnabled"));
    const SliderRow intensity = boundSlider(
        binding, QStringLiteral("水滴拉丝粘连强度"), &IslandSettings::metaballIntensity, 0, 1.5, 1500, 0,
        "metaballIntensity", [](double v) { return QStringLiteral("%1x").arg(fixed(v, 2)); });
    metaball.form->addRow(intensity.widget);
    QLabel* hint = note(11);
    hint->setText(
        QStringLiteral("提示：开启“双岛水滴分离”并将强度调至 1.2x 以上，可观察无接缝的持续液态拉丝桥接。"));
    metaball.form->addRow(hint);

    Group hover = group(QStringLiteral("悬停交互、滚轮手势与全屏避让"));
    hover.form->addRow(boundToggle(binding, QStringLiteral("鼠标悬停自动展开交互面板"),
                                   &IslandSettings::hoverToExpand, "hoverToExpand"));
    hover.form->addRow(boundToggle(
        binding, QStringLiteral("启用触控板/外接鼠标滚轮手势（下滑展开、上滑收起/关闭弹窗、横滑切歌或翻页）"),
        &IslandSettings::enableTrackpadGestures, "enableTrackpadGestures"));
    hover.form->addRow(boundToggle(binding, QStringLiteral("全屏应用或全屏视频时自动隐身避让"),
                                   &IslandSettings::hideInFullscreen, "hideInFullscreen"));
    // Whole milliseconds are stored; the slider rounds halves away from zero on the way in.
    const SliderRow delay =
        sliderRow(QStringLiteral("悬停触发延迟（推荐 260–320ms 防误触）"), 60, 600, 5400, 0, "hoverDelayMs");
    QObject::connect(delay.slider, &QSlider::valueChanged, delay.slider, [&binding, slider = delay.slider] {
        const long long ms = rounded(slider->valueF());
        binding.write([ms](IslandSettings& settings) { settings.hoverDelayMs = ms; });
    });
    hover.form->addRow(delay.widget);

    // Converts the stored integer back to double for the slider; the label uses the integer as
    // stored, so 280 reads "280 ms".
    binding.onRefresh([&store, delay] {
        const IslandSettings& settings = store.settings();
        delay.slider->showValue(static_cast<double>(settings.hoverDelayMs));
        delay.value->setText(QStringLiteral("%1 ms").arg(settings.hoverDelayMs));
    });

    return makeFormPage({spring.box, metaball.box, hover.box});
}

QWidget* makeModulesSection(Binding& binding) {
    // One checkbox row: its caption, the bool setting it binds and its object name.
    struct Toggle {
        const char* caption;
        bool IslandSettings::*field;
        const char* name;
    };
// The macro stringifies the field, so each toggle's object name is always its field name.
#define QUILLMERE_TOGGLE(caption, field) Toggle{caption, &IslandSettings::field, #field}
    Group media = group(QStringLiteral("听歌、进度条与同步歌词"));
    media.form->addRow(boundToggle(binding, QStringLiteral("启用媒体播放、实时频谱与专辑取色"),
                                   &IslandSettings::enableMediaModule, "enableMediaModule"));
    media.form->addRow(QStringLiteral("紧凑胶囊听歌显示形态"),
                       boundPicker(binding, &IslandSettings::compactMediaStyle, "compactMediaStyle"));
    // Rows hold 2, 8 and 5 toggles in a fixed width of 8, so the unused slots are zero-initialised
    // with a null field; the loop below skips those.
    const Toggle groups[][8] = {
        {QUILLMERE_TOGGLE("切歌与新播放时自动弹出 Sneak Peek 大横幅预览", enableMediaSneakPeek),
         QUILLMERE_TOGGLE("展开音乐卡片时默认展开实时同步歌词", showLyricsInExpanded)},
        {QUILLMERE_TOGGLE("打开应用二阶段启动弹窗（旋转光环 → 绿色对勾）", enableAppLaunchHUD),
         QUILLMERE_TOGGLE("切换前台应用微胶囊提醒（1.8s 智能冷却）", enableAppSwitchHUD),
         QUILLMERE_TOGGLE("硬件隐私状态点（麦克风橙点 / 摄像头绿点）", enablePrivacyIndicators),
         QUILLMERE_TOGGLE("系统音量条与 1:1 静音红铃摇摆胶囊", enableAudioHUD),
         QUILLMERE_TOGGLE("键盘亮度快捷键太阳光束 HUD", enableBrightnessHUD),
         QUILLMERE_TOGGLE("蓝牙耳机（AirPods 3D 旋转与绿色电量环）", enableBluetoothHUD),
         QUILLMERE_TOGGLE("解锁屏幕 156×156 Face ID 认证动效", enableScreenUnlockHUD),
         QUILLMERE_TOGGLE("在灵动岛显示系统通知", showSystemNotifications)},
        {QUILLMERE_TOGGLE("灵动倒计时、秒表与双岛水滴分离", enableTimerModule),
         QUILLMERE_TOGGLE("顶部磁吸文件空投暂存架 & 发送进度环", enableDropShelf),
         QUILLMERE_TOGGLE("原生硬件遥测（CPU / 内存 / 网速）", enableTelemetryModule),
         QUILLMERE_TOGGLE("无其他活动时在紧凑胶囊常驻 CPU 与下行速率", showTelemetryInCompact),
         QUILLMERE_TOGGLE("轻量剪贴板灵感捕获", enableClipboardWatcher)},
    };
#undef QUILLMERE_TOGGLE
    Group alerts = group(QStringLiteral("系统级官方弹窗与实时活动"));
    Group tools = group(QStringLiteral("效率工具与遥测"));
    // Row g of groups goes into targets[g]: media, alerts, tools. The loop bound of 3 is that row
    // count.
    const Group* targets[] = {&media, &alerts, &tools};
    for (std::size_t g = 0; g < 3; ++g) {
        for (const Toggle& toggle : groups[g]) {
            if (toggle.field != nullptr) {
                targets[g]->form->addRow(
                    boundToggle(binding, QString::fromUtf8(toggle.caption), toggle.field, toggle.name));
            }
        }
    }
    // Who shows the desktop's notifications when the island does not.
    auto* serverNote = new QLabel;
    serverNote->setObjectName(QStringLiteral("notificationServerNote"));
    serverNote->setWordWrap(true);
    alerts.form->addRow(serverNote);
    // Names the other server only when island notifications are on and the status reports another
    // server; a serving status shows the island's own message; any other case leaves the text
    // empty and hides the label.
    binding.onRefresh([&store = binding.store(), serverNote] {
        const NotificationServerStatus& status = store.notificationServerStatus();
        QString text;
        if (store.settings().showSystemNotifications &&
            status.state == NotificationServerStatus::State::otherServer) {
            text = QStringLiteral("系统通知当前由 %1 显示，它退出后灵动岛自动接管")
                       .arg(QString::fromStdString(status.otherServer));
        } else if (status.state == NotificationServerStatus::State::serving) {
            text = QStringLiteral("系统通知由灵动岛显示");
        }
        serverNote->setText(text);
        serverNote->setVisible(!text.isEmpty());
    });
    return makeFormPage({media.box, alerts.box, tools.box});
}

QWidget* makeSystemSection(Binding& binding) {
    // The store is taken once for the reset button and the page refresh.
    IslandStore& store = binding.store();

    Group keys = group(QStringLiteral("免权限全局快捷键"));
    keys.form->addRow(boundToggle(binding, QStringLiteral("启用全局快捷键"), &IslandSettings::hotKeysEnabled,
                                  "hotKeysEnabled"));
    // One read-only row per shortcut, with its description as the label and its key display in a
    // cap at the right.
    for (const HotKeyService::Shortcut& shortcut : HotKeyService::shortcuts()) {
        auto* cap = new KeyCap(QString::fromUtf8(shortcut.shortcutDisplay));
        cap->setObjectName(QStringLiteral("keyCap"));
        auto* trailing = new QHBoxLayout;
        trailing->addStretch(1);
        trailing->addWidget(cap);
        keys.form->addRow(QString::fromUtf8(shortcut.descriptionText), trailing);
    }

    Group integration = group(QStringLiteral("系统集成与重置"));
    auto* login = new QWidget;
    auto* loginRow = new QHBoxLayout(login);
    loginRow->setContentsMargins(0, 0, 0, 0);
    auto* loginTexts = new QVBoxLayout;
    loginTexts->setSpacing(1);
    loginTexts->addWidget(new QLabel(QStringLiteral("开机自动启动 Quillmere")));
    QLabel* loginStatus = label({}, 11, FontWeight::regular, true);
    loginStatus->setObjectName(QStringLiteral("launchAtLoginStatusText"));
    loginTexts->addWidget(loginStatus);
    loginRow->addLayout(loginTexts, 1);
    auto* loginSwitch = new SwitchBox({});
    loginSwitch->setObjectName(QStringLiteral("launchAtLogin"));
    loginSwitch->setAccessibleName(QStringLiteral("开机自动启动 Quillmere"));
    // The switch asks for the login item; what it then shows is what the desktop reports.
    QObject::connect(loginSwitch, &QCheckBox::toggled, loginSwitch, [&binding](bool on) {
        binding.store().setLaunchAtLogin(on);
        // Refreshes at once instead of waiting for a store change, so the switch and status text
        // show what the store reports after the request.
        binding.refresh();
    });
    loginRow->addWidget(loginSwitch);
    integration.form->addRow(login);
    QLabel* statusNote = label({}, 11);
    statusNote->setObjectName(QStringLiteral("lastStatusNote"));
    statusNote->setWordWrap(true);
    QPalette orange = statusNote->palette();
    orange.setColor(QPalette::WindowText, colors::orange());
    statusNote->setPalette(orange);
    integration.form->addRow(statusNote);
    // Kept so the refresh can hide the orange note row while there is no status note.
    const int statusNoteRow = integration.form->rowCount() - 1;
    integration.form->addRow(boundToggle(binding, QStringLiteral("关闭控制管理窗口后隐藏任务栏图标"),
                                         &IslandSettings::hideDockIconWhenClosed, "hideDockIconWhenClosed"));
    auto* resetTexts = new QWidget;
    auto* resetColumn = new QVBoxLayout(resetTexts);
    resetColumn->setContentsMargins(0, 0, 0, 0);
    resetColumn->setSpacing(1);
    resetColumn->addWidget(new QLabel(QStringLiteral("恢复出厂默认配置")));
    resetColumn->addWidget(
        label(QStringLiteral("还原位置、外观、动效与所有 V3 官方开关"), 11, FontWeight::regular, true));
    QPushButton* reset = smallButton(QStringLiteral("重置配置"), "resetPositionAndAppearanceDefaults");
    // Replaces the 11.5-point font that smallButton set with a default QFont.
    reset->setFont(QFont());
    // Reset goes through the store's own method, not through binding.write, so the store chooses
    // which defaults to restore.
    QObject::connect(reset, &QPushButton::clicked, reset,
                     [&store] { store.resetPositionAndAppearanceDefaults(); });
    auto* resetTrailing = new QHBoxLayout;
    resetTrailing->addStretch(1);
    resetTrailing->addWidget(reset);
    integration.form->addRow(resetTexts, resetTrailing);

    binding.onRefresh([&store, loginSwitch, loginStatus, statusNote, statusNoteRow, integration] {
        {
            // Blocked so that mirroring the reported state does not emit toggled and ask for the
            // login item again.
            const QSignalBlocker blocker(loginSwitch);
            loginSwitch->setChecked(store.launchAtLoginEnabled());
        }
        loginStatus->setText(text(store.launchAtLoginStatusText()));
        const auto& note = store.lastStatusNote();
        statusNote->setText(note ? text(*note) : QString());
        // The note row shows only while the store holds a status note.
        integration.form->setRowVisible(statusNoteRow, note.has_value());
    });

    return makeFormPage({keys.box, integration.box});
}

} // namespace quillmere::manager
