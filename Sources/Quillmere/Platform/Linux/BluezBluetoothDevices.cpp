#include "Quillmere/Platform/Linux/BluezBluetoothDevices.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>

namespace quillmere {

namespace {

const QString kBluez = QStringLiteral("org.bluez");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kBattery = QStringLiteral("org.bluez.Battery1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kUPowerDevice = QStringLiteral("org.freedesktop.UPower.Device");

using Interfaces = QMap<QString, QVariantMap>;

// UPower's device kinds that are peripherals of their own: mouse, keyboard, PDA, phone, media
// player, tablet, gaming input, pen, touchpad, headset, speakers, headphones, video, other
// audio, remote control, wearable, toy, generic Bluetooth. Not the computer's own batteries,
// mains, UPS or monitors.
bool isPeripheralKind(uint kind) {
    static constexpr std::array<uint, 18> kinds = {5,  6,  7,  8,  9,  10, 12, 13, 14,
                                                   17, 18, 19, 20, 21, 22, 26, 27, 28};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A variant's value as sent, looking through a D-Bus variant wrapper.
QVariant unwrapped(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        return qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

std::optional<bool> boolValue(const QVariantMap& map, const QString& key) {
    const QVariant value = unwrapped(map.value(key));
    if (value.metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return value.toBool();
}

QString stringValue(const QVariantMap& map, const QString& key) {
    const QVariant value = unwrapped(map.value(key));
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// Integers of any D-Bus width; anything else (a text, a fraction) is no integer.
std::optional<std::int64_t> integerValue(const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        return static_cast<std::int64_t>(std::min<qulonglong>(value.toULongLong(), 1000));
    default:
        return std::nullopt;
    }
}

// A reply's first argument as an a{sv}; empty for any other shape.
QVariantMap mapArgument(const QVariant& argument) {
    const QVariant value = unwrapped(argument);
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        return value.toMap();
    }
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto arg = qvariant_cast<QDBusArgument>(value);
        if (arg.currentSignature() == QLatin1String("a{sv}")) {
            return qdbus_cast<QVariantMap>(arg);
        }
    }
    return {};
}

// Reads an a{sa{sv}} (interfaces with their properties) at the stream's position.
Interfaces readInterfaces(const QDBusArgument& arg) {
    Interfaces interfaces;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString name;
        QVariantMap properties;
        arg.beginMapEntry();
        arg >> name >> properties;
        arg.endMapEntry();
        interfaces.insert(name, properties);
    }
    arg.endMap();
    return interfaces;
}

// A signal's a{sa{sv}} argument; empty for any other shape.
Interfaces interfacesArgument(const QVariant& argument) {
    if (argument.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return {};
    }
    const auto arg = qvariant_cast<QDBusArgument>(argument);
    return arg.currentSignature() == QLatin1String("a{sa{sv}}") ? readInterfaces(arg) : Interfaces{};
}

// GetManagedObjects' answer, object path → interfaces; empty for any other shape.
std::map<QString, Interfaces> managedObjects(const QDBusMessage& reply) {
    std::map<QString, Interfaces> objects;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        return objects;
    }
    const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        objects[path.path()] = readInterfaces(arg);
        arg.endMapEntry();
    }
    arg.endMap();
    return objects;
}

QList<QDBusObjectPath> objectPaths(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ao")) {
        return {};
    }
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
}

// A UPower device's properties as a peripheral's battery report, when it is a present
// peripheral with a model name and a level.
std::optional<PeripheralBatteryReport> batteryReport(const QVariantMap& properties) {
    const auto kind = integerValue(properties.value(QStringLiteral("Type")));
    const QVariant percentage = unwrapped(properties.value(QStringLiteral("Percentage")));
    const QString model = stringValue(properties, QStringLiteral("Model"));
    if (!kind || !isPeripheralKind(static_cast<uint>(*kind)) || model.trimmed().isEmpty() ||
        percentage.metaType().id() != QMetaType::Double ||
        boolValue(properties, QStringLiteral("IsPresent")) == false) {
        return std::nullopt;
    }
    const double level = percentage.toDouble();
    if (!std::isfinite(level)) {
        return std::nullopt;
    }
    // Bounded before rounding so a wild value cannot overflow; the monitor clamps to 0…100.
    return PeripheralBatteryReport{model.toStdString(), std::llround(std::clamp(level, -1000.0, 1000.0))};
}

} // namespace

struct BluezBluetoothDevices::Collection {
    std::function<void(BluetoothInventory)> done;
    std::vector<PairedBluetoothDevice> devices;
    // In UPower's order; nothing for a device that is no peripheral or did not answer.
    std::vector<std::optional<PeripheralBatteryReport>> reports;
    int outstanding = 0;
};

BluezBluetoothDevices::BluezBluetoothDevices(QDBusConnection bus, int callTimeoutMs)
    : bus_(std::move(bus)), timeoutMs_(callTimeoutMs) {}

BluezBluetoothDevices::~BluezBluetoothDevices() {
    setChangeHandler({});
}

void BluezBluetoothDevices::call(QDBusMessage message, std::function<void(const QDBusMessage&)> handle) {
    // Asking must not start bluetoothd or upowerd: a desktop without them has no devices.
    message.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs_), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [watcher, handle = std::move(handle)] {
                         watcher->deleteLater();
                         handle(watcher->reply());
                     });
}

void BluezBluetoothDevices::query(std::function<void(BluetoothInventory)> done) {
    auto collection = std::make_shared<Collection>();
    collection->done = std::move(done);
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this, [collection] { collection->done({}); });
        return;
    }
    collection->outstanding = 2;
    collectPairedDevices(collection);
    collectBatteryReports(collection);
}

namespace {

// BlueZ fills Alias with the device's Name, or with its address in dashes when it has none;
// only an alias that is neither was set by the user, and it wins. A device without a name shows
// none (the monitor has a word for that), not its address.
QString displayName(const QVariantMap& device) {
    const QString alias = stringValue(device, QStringLiteral("Alias")).trimmed();
    const QString name = stringValue(device, QStringLiteral("Name")).trimmed();
    QString dashedAddress = stringValue(device, QStringLiteral("Address"));
    dashedAddress.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (!alias.isEmpty() && alias != name && alias.compare(dashedAddress, Qt::CaseInsensitive) != 0) {
        return alias;
    }
    return name;
}

} // namespace

void BluezBluetoothDevices::collectPairedDevices(const std::shared_ptr<Collection>& collection) {
    call(QDBusMessage::createMethodCall(kBluez, QStringLiteral("/"), kObjectManager,
                                        QStringLiteral("GetManagedObjects")),
         [this, collection](const QDBusMessage& reply) {
             QSet<QString> paired;
             for (const auto& [path, interfaces] : managedObjects(reply)) {
                 const auto device = interfaces.constFind(kDevice);
                 if (device == interfaces.cend() || boolValue(*device, QStringLiteral("Paired")) != true) {
                     continue;
                 }
                 PairedBluetoothDevice entry;
                 entry.address = stringValue(*device, QStringLiteral("Address")).toStdString();
                 entry.name = displayName(*device).toStdString();
                 entry.isConnected = boolValue(*device, QStringLiteral("Connected")).value_or(false);
                 if (const auto battery = interfaces.constFind(kBattery); battery != interfaces.cend()) {
                     entry.batteryPercent = integerValue(battery->value(QStringLiteral("Percentage")));
                 }
                 collection->devices.push_back(std::move(entry));
                 paired.insert(path);
             }
             pairedPaths_ = std::move(paired);
             finishPart(collection);
         });
}

void BluezBluetoothDevices::collectBatteryReports(const std::shared_ptr<Collection>& collection) {
    call(QDBusMessage::createMethodCall(kUPower, kUPowerPath, kUPower, QStringLiteral("EnumerateDevices")),
         [this, collection](const QDBusMessage& reply) {
             const QList<QDBusObjectPath> paths = objectPaths(reply);
             peripheralPaths_.clear();
             collection->reports.resize(static_cast<std::size_t>(paths.size()));
             collection->outstanding += static_cast<int>(paths.size());
             for (qsizetype i = 0; i < paths.size(); ++i) {
                 QDBusMessage getAll = QDBusMessage::createMethodCall(kUPower, paths[i].path(), kProperties,
                                                                      QStringLiteral("GetAll"));
                 getAll << kUPowerDevice;
                 call(getAll, [this, collection, i, path = paths[i].path()](const QDBusMessage& answer) {
                     if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
                         auto report = batteryReport(mapArgument(answer.arguments().constFirst()));
                         if (report) {
                             peripheralPaths_.insert(path);
                         }
                         collection->reports[static_cast<std::size_t>(i)] = std::move(report);
                     }
                     finishPart(collection);
                 });
             }
             finishPart(collection);
         });
}

void BluezBluetoothDevices::finishPart(const std::shared_ptr<Collection>& collection) {
    if (--collection->outstanding > 0) {
        return;
    }
    BluetoothInventory inventory;
    inventory.pairedDevices = std::move(collection->devices);
    for (auto& report : collection->reports) {
        if (report) {
            inventory.batteryReports.push_back(std::move(*report));
        }
    }
    collection->done(std::move(inventory));
}

// MARK: - Changes

void BluezBluetoothDevices::setChangeHandler(std::function<void()> changed) {
    const bool wasWatching = static_cast<bool>(changed_);
    changed_ = std::move(changed);
    const bool watching = static_cast<bool>(changed_);
    if (wasWatching == watching || !bus_.isConnected()) {
        return;
    }
    connectSignals(watching);
    if (watching) {
        serviceWatcher_ =
            new QDBusServiceWatcher(kBluez, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        serviceWatcher_->addWatchedService(kUPower);
        QObject::connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this] { announce(); });
    } else {
        delete serviceWatcher_;
        serviceWatcher_ = nullptr;
    }
}

void BluezBluetoothDevices::connectSignals(bool connect) {
    using Method = bool (QDBusConnection::*)(const QString&, const QString&, const QString&, const QString&,
                                             QObject*, const char*);
    const Method method = connect ? static_cast<Method>(&QDBusConnection::connect)
                                  : static_cast<Method>(&QDBusConnection::disconnect);
    // Any object path of BlueZ: adapters and devices live under /org/bluez.
    (bus_.*method)(kBluez, QString(), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                   SLOT(onInterfacesAdded(QDBusMessage)));
    (bus_.*method)(kBluez, QString(), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                   SLOT(onInterfacesRemoved(QDBusMessage)));
    (bus_.*method)(kBluez, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                   SLOT(onBluezPropertiesChanged(QDBusMessage)));
    (bus_.*method)(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceAdded"), this,
                   SLOT(onUPowerDevicesChanged(QDBusMessage)));
    (bus_.*method)(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceRemoved"), this,
                   SLOT(onUPowerDevicesChanged(QDBusMessage)));
    (bus_.*method)(kUPower, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                   SLOT(onUPowerPropertiesChanged(QDBusMessage)));
}

// Several signals of one change (Connected, then the services, then the battery) become one
// announcement.
void BluezBluetoothDevices::announce() {
    if (!changed_ || announcementQueued_) {
        return;
    }
    announcementQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        announcementQueued_ = false;
        if (changed_) {
            changed_();
        }
    });
}

// Devices found while scanning come and go all the time; only paired ones and batteries count.
void BluezBluetoothDevices::onInterfacesAdded(const QDBusMessage& message) {
    if (message.arguments().size() < 2) {
        return;
    }
    const Interfaces interfaces = interfacesArgument(message.arguments().at(1));
    const auto device = interfaces.constFind(kDevice);
    if (interfaces.contains(kBattery) ||
        (device != interfaces.cend() && boolValue(*device, QStringLiteral("Paired")) == true)) {
        announce();
    }
}

void BluezBluetoothDevices::onInterfacesRemoved(const QDBusMessage& message) {
    if (message.arguments().isEmpty()) {
        return;
    }
    const QString path = qvariant_cast<QDBusObjectPath>(message.arguments().constFirst()).path();
    // An adapter that goes may take its devices without a word about them.
    const bool concernsPaired =
        std::any_of(pairedPaths_.cbegin(), pairedPaths_.cend(),
                    [&](const QString& p) { return p == path || p.startsWith(path + QLatin1Char('/')); });
    if (concernsPaired) {
        announce();
    }
}

// Devices nearby change their signal strength and names all the time while the adapter scans;
// of those, only a paired device's name counts. A connection or pairing counts for any device,
// as it may be one the last collection has not yet seen paired.
void BluezBluetoothDevices::onBluezPropertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3) {
        return;
    }
    const QString interface = arguments.at(0).toString();
    QStringList keys = mapArgument(arguments.at(1)).keys();
    keys += arguments.at(2).toStringList();
    const auto changedAny = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return keys.contains(QLatin1String(name)); });
    };
    if (interface == kDevice) {
        if (changedAny({"Paired", "Connected"}) ||
            (pairedPaths_.contains(message.path()) && changedAny({"Alias", "Name", "Address"}))) {
            announce();
        }
    } else if (interface == kBattery && changedAny({"Percentage"})) {
        announce();
    }
}

void BluezBluetoothDevices::onUPowerDevicesChanged(const QDBusMessage&) {
    announce();
}

// The computer's own battery changes all the time and matters not; only the peripherals do.
void BluezBluetoothDevices::onUPowerPropertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != kUPowerDevice) {
        return;
    }
    const QVariantMap changed = mapArgument(arguments.at(1));
    const bool levelOfPeripheral =
        peripheralPaths_.contains(message.path()) && changed.contains(QStringLiteral("Percentage"));
    // What makes a device a peripheral with a report, or stops it being one.
    const bool identity = changed.contains(QStringLiteral("Type")) ||
                          changed.contains(QStringLiteral("Model")) ||
                          changed.contains(QStringLiteral("IsPresent"));
    if (levelOfPeripheral || identity) {
        announce();
    }
}

} // namespace quillmere
