// Paired devices and battery reports from python-dbusmock's BlueZ and UPower on a private
// "system" bus of the test's own, read by the platform layer and by the monitor on top of it.

#include "FreedesktopTestSupport.hpp"
#include "Quillmere/Platform/Linux/BluezBluetoothDevices.hpp"
#include "Quillmere/Platform/Simulated/ManualScheduler.hpp"
#include "Quillmere/Services/BluetoothMonitorService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <gtest/gtest.h>

namespace quillmere {
// Failures name the fields, not the bytes.
[[maybe_unused]] static void PrintTo(const BluetoothDeviceSnapshot& d, std::ostream* os) {
    *os << "{" << d.id << " | " << d.name << " | " << (d.isConnected ? "connected" : "not connected") << " | "
        << (d.batteryPercent ? std::to_string(*d.batteryPercent) : "-") << " | " << d.symbolName << "}";
}
// Printed in place of the raw bytes when an assertion on paired devices fails; a missing battery
// level shows as "-", so a missing level and level 0 read differently.
[[maybe_unused]] static void PrintTo(const PairedBluetoothDevice& d, std::ostream* os) {
    *os << "{" << d.address << " | " << d.name << " | " << (d.isConnected ? "connected" : "not connected")
        << " | " << (d.batteryPercent ? std::to_string(*d.batteryPercent) : "-") << "}";
}
[[maybe_unused]] static void PrintTo(const PeripheralBatteryReport& r, std::ostream* os) {
    *os << "{" << r.productName << " | " << r.percent << "}";
}
} // namespace quillmere

using namespace quillmere;
using namespace quillmere::testing;

namespace {

using Devices = std::vector<BluetoothDeviceSnapshot>;

const QString kBluez = QStringLiteral("org.bluez");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kBluezMock = QStringLiteral("org.bluez.Mock");
// The one device that connects, disconnects and is removed in these tests; both the BlueZ calls
// and the expected snapshots use this address.
const QString kHeadset = QStringLiteral("11:22:33:44:55:01");
// UPower's device kinds.
constexpr uint kMouse = 5;
constexpr uint kKeyboard = 6;

// Asks python3 to import the module rather than looking for a file, so any install the interpreter
// can see counts; a missing interpreter gives no result and so counts as not installed.
bool dbusmockInstalled() {
    const auto result = runProcess({"/usr/bin/python3", "-c", "import dbusmock"});
    return result && result->exitStatus == 0;
}

// One python-dbusmock template on the bus, for as long as this lives.
class MockService {
public:
    MockService(const PrivateBus& bus, const std::string& templateName, const QString& busName) {
        Environment environment({{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
        SpawnOptions options;
        options.envp = environment.get();
        options.stderrFd = STDERR_FILENO;
        process_.emplace(spawnProcess(
            {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName}, options));
        ready_ = process_->started() && waitUntil([&] {
                     return bus.connection().interface()->isServiceRegistered(busName).value();
                 });
    }
    bool ready() const { return ready_; }

private:
    std::optional<ChildProcess> process_;
    bool ready_ = false;
};

class BluezBluetoothDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_PROGRAMS("dbus-daemon");
        QUILLMERE_REQUIRE_PEER(dbusmockInstalled(),
                               "python3-dbusmock is not installed; scripts/deps installs it");
        ASSERT_TRUE(ensureGuiApplication());
        ASSERT_FALSE(dir.path().empty());
        system.emplace(dir.path(), "system");
        ASSERT_TRUE(system->connected()) << "the private system bus did not start";
    }

    void startBluez() {
        // The bluez5 template starts with no adapter; every helper below names "hci0", so it has
        // to exist before any device is added.
        bluez.emplace(*system, "bluez5", kBluez);
        ASSERT_TRUE(bluez->ready()) << "the BlueZ stand-in did not start";
        call(kBluez, "/", kBluezMock, "AddAdapter", {"hci0", "quillmere-test"});
    }
    void startUPower() {
        upower.emplace(*system, "upower", kUPower);
        ASSERT_TRUE(upower->ready()) << "the UPower stand-in did not start";
    }

    // A blocking call to a stand-in, which must succeed.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = system->connection().call(message, QDBus::Block, 5000);
        // EXPECT rather than ASSERT, so the test goes on after a failed call; the error reply is
        // still returned, and reading its first argument then gives an empty string.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // A device on the adapter, paired or just seen nearby; its object path.
    QString addDevice(const QString& address, const QString& alias, bool pair) {
        // The template answers AddDevice with the new device's object path as its first argument,
        // which later calls need for Battery1 and property changes.
        const QDBusMessage reply = call(kBluez, "/", kBluezMock, "AddDevice", {"hci0", address, alias});
        if (pair) {
            call(kBluez, "/", kBluezMock, "PairDevice", {"hci0", address, 0x240404});
        }
        return reply.arguments().value(0).toString();
    }
    void setConnected(const QString& address, bool connected) {
        call(kBluez, "/", kBluezMock, connected ? "ConnectDevice" : "DisconnectDevice", {"hci0", address});
    }
    void addDeviceBattery(const QString& devicePath, uchar percent) {
        // Adds the org.bluez.Battery1 interface to an existing device object; the level goes as a
        // byte, the type BlueZ uses for Percentage.
        call(kBluez, devicePath, kMock, "AddProperties",
             {"org.bluez.Battery1", QVariantMap{{"Percentage", QVariant::fromValue(percent)}}});
    }

    // A UPower device of this kind with a model name and a level; its object path.
    QString addPeripheral(const QString& name, const QString& model, double percent, uint kind) {
        // The device is made as a discharging battery with no time left, and only then given its
        // kind. PowerSupply false marks it as a peripheral's battery, unlike the laptop battery
        // below, which keeps the template's defaults.
        const QDBusMessage reply = call(kUPower, kUPowerPath, kMock, "AddDischargingBattery",
                                        {name, model, percent, QVariant::fromValue(qlonglong(0))});
        const QString path = reply.arguments().value(0).toString();
        call(kUPower, kUPowerPath, kMock, "SetDeviceProperties",
             {QVariant::fromValue(QDBusObjectPath(path)),
              QVariantMap{{"Type", QVariant::fromValue(kind)}, {"PowerSupply", false}}});
        return path;
    }
    void addLaptopBattery() {
        call(kUPower, kUPowerPath, kMock, "AddDischargingBattery",
             {"BAT0", "Laptop Battery", 64.0, QVariant::fromValue(qlonglong(3600))});
    }

    // The platform's answer to one query, waited for with a deadline.
    std::optional<BluetoothInventory> query(BluetoothDevices& devices) {
        std::optional<BluetoothInventory> answer;
        // The callback only stores the answer; if nothing arrives before the deadline the result
        // stays empty and the callers' checks fail with "no answer".
        devices.query([&](BluetoothInventory inventory) { answer = std::move(inventory); });
        waitUntil([&] { return answer.has_value(); });
        return answer;
    }

    TemporaryDirectory dir{"quillmere-bluetooth"};
    std::optional<PrivateBus> system;
    std::optional<MockService> bluez;
    std::optional<MockService> upower;
};

TEST_F(BluezBluetoothDevicesTest, PairedDevicesWithTheirOwnLevelsAndThePeripheralsBatteryReports) {
    ASSERT_NO_FATAL_FAILURE(startBluez());
    ASSERT_NO_FATAL_FAILURE(startUPower());
    const QString headset = addDevice(kHeadset, "Bose QC45", true);
    addDeviceBattery(headset, 87);
    setConnected(kHeadset, true);
    addDevice("11:22:33:44:55:02", "Magic Keyboard", true);
    // Not paired, so it is expected in neither list.
    addDevice("11:22:33:44:55:03", "Neighbour's Phone", false); // only seen nearby
    // Nameless, and a level no battery can have: BlueZ then shows the address as its alias.
    const QString nameless = addDevice("11:22:33:44:55:04", "", true);
    // Stays 120 in the paired list, but the snapshot below shows 100, as does the 120 of the mouse
    // report; likewise -5 shows as 0.
    addDeviceBattery(nameless, 120);
    call(kBluez, nameless, "org.freedesktop.DBus.Properties", "Set",
         {"org.bluez.Device1", "Alias",
          QVariant::fromValue(QDBusVariant(QStringLiteral("11-22-33-44-55-04")))});
    // An alias the user gave wins over the device's own name.
    const QString renamed = addDevice("11:22:33:44:55:05", "WH-1000XM5", true);
    call(kBluez, renamed, "org.freedesktop.DBus.Properties", "Set",
         {"org.bluez.Device1", "Alias",
          QVariant::fromValue(QDBusVariant(QStringLiteral("Ana's headphones")))});
    // A connection flag of the wrong type counts as not connected.
    call(kBluez, "/", kBluezMock, "ConnectDevice", {"hci0", "11:22:33:44:55:02"});
    // The device's object path: the adapter's path, then dev_ and the address with underscores in
    // place of colons, the form AddDevice returned for the others.
    call(kBluez, "/org/bluez/hci0/dev_11_22_33_44_55_02", "org.freedesktop.DBus.Properties", "Set",
         {"org.bluez.Device1", "Connected", QVariant::fromValue(QDBusVariant(QStringLiteral("yes")))});
    addLaptopBattery();
    addPeripheral("kbd0", "Magic Keyboard", 41.6, kKeyboard);
    addPeripheral("mouse0", "MX Anywhere 3", 120.0, kMouse);
    addPeripheral("mouse1", "Stray Mouse", -5.0, kMouse);

    BluezBluetoothDevices devices(system->connection());
    const auto inventory = query(devices);
    ASSERT_TRUE(inventory) << "no answer";
    // Paired devices only. The nameless one's address-like alias comes out as an empty name, and a
    // Connected flag of the wrong type comes out false.
    EXPECT_EQ(inventory->pairedDevices, (std::vector<PairedBluetoothDevice>{
                                            {"11:22:33:44:55:01", "Bose QC45", true, 87},
                                            {"11:22:33:44:55:02", "Magic Keyboard", false, std::nullopt},
                                            {"11:22:33:44:55:04", "", false, 120},
                                            {"11:22:33:44:55:05", "Ana's headphones", false, std::nullopt}}));
    // 41.6 turns into 42 here, so reports carry whole numbers.
    EXPECT_EQ(inventory->batteryReports,
              (std::vector<PeripheralBatteryReport>{
                  {"Magic Keyboard", 42}, {"MX Anywhere 3", 120}, {"Stray Mouse", -5}}))
        << "the computer's own battery and UPower's summary are no peripherals";

    // What the island shows of it.
    EXPECT_EQ(BluetoothMonitorService::snapshots(*inventory),
              (Devices{{"11:22:33:44:55:01", "Bose QC45", true, 87, "headphones"},
                       {"hid:MX Anywhere 3", "MX Anywhere 3", true, 100, "headphones"},
                       {"hid:Stray Mouse", "Stray Mouse", true, 0, "magicmouse.fill"},
                       {"11:22:33:44:55:05", "Ana's headphones", false, std::nullopt, "headphones"},
                       {"11:22:33:44:55:02", "Magic Keyboard", false, 42, "keyboard.fill"},
                       {"11:22:33:44:55:04", "蓝牙设备", false, 100, "headphones"}}));
}

TEST_F(BluezBluetoothDevicesTest, TheStacksSignalsReachTheMonitorWithoutWaitingForThePoll) {
    ASSERT_NO_FATAL_FAILURE(startBluez());
    ASSERT_NO_FATAL_FAILURE(startUPower());
    const QString headset = addDevice(kHeadset, "AirPods Pro", true);
    addDeviceBattery(headset, 90);

    // The poll never comes: time stands still on this scheduler.
    ManualScheduler scheduler;
    // With the clock frozen, every change below can only reach the service through the stack's own
    // D-Bus signals.
    BluezBluetoothDevices devices(system->connection());
    BluetoothMonitorService service(scheduler, devices);
    std::vector<BluetoothDeviceSnapshot> connected;
    int updates = 0;
    service.onDeviceConnected = [&](const BluetoothDeviceSnapshot& d) { connected.push_back(d); };
    service.onDevicesUpdated = [&](const Devices&) { ++updates; };
    service.start();
    // The first update is the collection start() begins; it shows the headset as not connected
    // yet, with the level from its Battery1.
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(service.devices(), (Devices{{kHeadset.toStdString(), "AirPods Pro", false, 90, "airpodspro"}}));

    // Only a change from not connected to connected calls onDeviceConnected; the snapshot it
    // passes already has the new state.
    setConnected(kHeadset, true);
    ASSERT_TRUE(waitUntil([&] { return !connected.empty(); })) << "the connection was not announced";
    EXPECT_EQ(connected, (Devices{{kHeadset.toStdString(), "AirPods Pro", true, 90, "airpodspro"}}));

    call(kBluez, headset, "org.freedesktop.DBus.Properties", "Set",
         {"org.bluez.Battery1", "Percentage",
          QVariant::fromValue(QDBusVariant(QVariant::fromValue(uchar(35))))});
    ASSERT_TRUE(waitUntil([&] { return service.devices().at(0).batteryPercent == 35; }))
        << "the new level was not announced";

    // A keyboard whose battery UPower starts to report is a connection of its own.
    addPeripheral("kbd0", "Keyboard K380", 77, kKeyboard);
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 2; })) << "UPower's new device was not announced";
    EXPECT_EQ(connected[1],
              (BluetoothDeviceSnapshot{"hid:Keyboard K380", "Keyboard K380", true, 77, "keyboard.fill"}));

    setConnected(kHeadset, false);
    // Once disconnected, the headset moves behind the still connected keyboard, so its position at
    // the end shows the update has arrived.
    ASSERT_TRUE(waitUntil([&] { return service.devices().back().id == kHeadset.toStdString(); }));
    EXPECT_FALSE(service.devices().back().isConnected);

    // RemoveDevice on the adapter takes the device object off the bus, so the service has to drop
    // it from its list too.
    call(kBluez, "/org/bluez/hci0", "org.bluez.Adapter1", "RemoveDevice",
         {QVariant::fromValue(QDBusObjectPath(headset))});
    ASSERT_TRUE(waitUntil([&] { return service.devices().size() == 1; })) << "the removal was not announced";
    EXPECT_EQ(service.devices()[0].id, "hid:Keyboard K380");

    // Back again: connecting after a removal is a new connection.
    addDevice(kHeadset, "AirPods Pro", true);
    setConnected(kHeadset, true);
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 3; }));
    EXPECT_EQ(connected[2].name, "AirPods Pro");
    // The device added again has no Battery1 interface, so its earlier level must not carry over.
    EXPECT_EQ(connected[2].batteryPercent, std::nullopt);
    // A fresh ManualScheduler starts at the same time, so equal values mean this scheduler's clock
    // never moved.
    EXPECT_EQ(scheduler.now(), ManualScheduler().now()) << "no poll was needed";

    // Stopped, it hears nothing more.
    service.stop();
    const int before = updates;
    setConnected(kHeadset, false);
    // Answered after the signal came in on the same bus, so a monitor still listening would be
    // collecting by now.
    ASSERT_TRUE(query(devices));
    EXPECT_FALSE(service.isRefreshing());
    EXPECT_EQ(updates, before);
}

TEST_F(BluezBluetoothDevicesTest, WithoutBluezOrUPowerTheListHasWhatThereIsSilently) {
    {
        SCOPED_TRACE("neither");
        BluezBluetoothDevices devices(system->connection());
        EXPECT_EQ(query(devices), BluetoothInventory{});
    }
    {
        SCOPED_TRACE("gone before the answer");
        bool answered = false;
        // Destroyed while its query is pending: the callback must never run; the second query's
        // answer shows that the replies for the first have had time to come in.
        auto gone = std::make_unique<BluezBluetoothDevices>(system->connection());
        gone->query([&](BluetoothInventory) { answered = true; });
        gone.reset();
        BluezBluetoothDevices devices(system->connection());
        EXPECT_TRUE(query(devices));
        EXPECT_FALSE(answered);
    }
    {
        SCOPED_TRACE("no system bus at all");
        // A connection under a name that was never connected; setting the change handler and
        // querying must both still work, the query answering with nothing.
        BluezBluetoothDevices devices(QDBusConnection(QStringLiteral("quillmere-no-such-bus")));
        devices.setChangeHandler([] {});
        EXPECT_EQ(query(devices), BluetoothInventory{});
    }
    ASSERT_NO_FATAL_FAILURE(startUPower());
    addPeripheral("mouse0", "MX Anywhere 3", 64, kMouse);
    {
        SCOPED_TRACE("UPower only");
        BluezBluetoothDevices devices(system->connection());
        // The first member is the paired devices, the second the battery reports.
        EXPECT_EQ(query(devices), (BluetoothInventory{{}, {{"MX Anywhere 3", 64}}}));
    }
    upower.reset();
    ASSERT_NO_FATAL_FAILURE(startBluez());
    addDevice(kHeadset, "Bose QC45", true);
    {
        SCOPED_TRACE("BlueZ only");
        BluezBluetoothDevices devices(system->connection());
        EXPECT_EQ(query(devices),
                  (BluetoothInventory{{{kHeadset.toStdString(), "Bose QC45", false, std::nullopt}}, {}}));
    }
}

} // namespace
