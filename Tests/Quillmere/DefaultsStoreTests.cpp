#include "Quillmere/Platform/Linux/FileDefaultsStore.hpp"
#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillmere;
namespace fs = std::filesystem;

namespace {

class FileDefaultsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillmere-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "quillmere" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeFile(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<fs::path> filesInStoreDir() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    fs::path file;
};

} // namespace

TEST_F(FileDefaultsStoreTest, ValuesSurviveANewInstanceAndLeaveNoTemporaryFiles) {
    {
        FileDefaultsStore store(file);
        EXPECT_FALSE(store.data("k").has_value());
        EXPECT_TRUE(store.setData("k", "{\"a\":\"b/c\"}"));
        EXPECT_TRUE(store.setData("其他", "值"));
        EXPECT_TRUE(store.setData("k", "second"));
    }
    FileDefaultsStore reopened(file);
    EXPECT_EQ(reopened.data("k"), "second");
    EXPECT_EQ(reopened.data("其他"), "值");
    EXPECT_EQ(filesInStoreDir(), std::vector<fs::path>{"defaults.json"});
    const auto object = json::parse(readFile(file));
    ASSERT_TRUE(object && object->is_object());
    EXPECT_EQ(object->size(), 2u);
}

TEST_F(FileDefaultsStoreTest, AFileThatCannotBeParsedIsKeptAsideAndReplacedWholeOnSave) {
    const std::string corrupt[] = {"{\"k\":\"v\"", "[\"k\"]", "{\"k\":5}",
                                   std::string("\xff\xfe\0garbage", 10), ""};
    for (const auto& bytes : corrupt) {
        writeFile(bytes);
        {
            FileDefaultsStore store(file);
            EXPECT_FALSE(store.data("k").has_value());
            EXPECT_FALSE(fs::exists(file)) << "moved aside, not left to be overwritten";
            EXPECT_TRUE(store.setData("other", "x"));
        }
        const auto names = filesInStoreDir();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "defaults.json");
        EXPECT_EQ(names[1].string().rfind("defaults.json.corrupt-", 0), 0u) << names[1];
        EXPECT_EQ(readFile(file.parent_path() / names[1]), bytes) << "the old bytes are kept as they were";
        EXPECT_EQ(FileDefaultsStore(file).data("other"), "x");
        fs::remove_all(file.parent_path());
    }
}

// What may sit at the record's place besides a record. Each is moved aside at once and the
// defaults used: nothing blocks the load, nothing grows without end, a device is never read.
TEST_F(FileDefaultsStoreTest, AnythingButARegularFileOfARecordsSizeIsMovedAsideWithoutWaiting) {
    enum class Kind { fifo, linkToDevZero, tooLarge, linkToARecord };
    struct Case {
        const char* name;
        Kind kind;
        bool keeps; // the value stored in it is read
    };
    const Case cases[] = {
        {"a FIFO", Kind::fifo, false},
        {"a link to /dev/zero", Kind::linkToDevZero, false},
        {"a valid record beyond the size limit", Kind::tooLarge, false},
        {"a link to a record elsewhere", Kind::linkToARecord, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        int writeEnd = -1; // keeps a FIFO's open from waiting, so that only its read could block
        switch (c.kind) {
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            writeEnd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writeEnd, 0);
            break;
        case Kind::linkToDevZero:
            fs::create_symlink("/dev/zero", file);
            break;
        case Kind::tooLarge:
            writeFile("{\"k\":\"v\",\"pad\":\"" + std::string(FileDefaultsStore::maxFileBytes, 'x') + "\"}");
            break;
        case Kind::linkToARecord:
            std::ofstream(dir / "dotfiles.json") << "{\"k\":\"v\"}";
            fs::create_symlink(dir / "dotfiles.json", file);
            break;
        }
        FileDefaultsStore store(file);
        std::promise<std::optional<std::string>> loaded;
        auto result = loaded.get_future();
        std::thread reader([&] { loaded.set_value(store.data("k")); });
        const bool finished = result.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        if (!finished && c.kind != Kind::fifo) {
            // Nothing can end a read from /dev/zero; the failure must not take the machine's memory.
            std::fprintf(stderr, "the load of %s never finished\n", c.name);
            std::_Exit(EXIT_FAILURE);
        }
        if (writeEnd >= 0) {
            ::close(writeEnd); // ends a blocked read with end of file
        }
        reader.join();
        EXPECT_TRUE(finished) << "the load waited on what is at the record's place";
        EXPECT_EQ(result.get(), c.keeps ? std::optional<std::string>("v") : std::nullopt);
        const auto names = filesInStoreDir();
        ASSERT_EQ(names.size(), 1u);
        if (c.keeps) {
            EXPECT_EQ(names[0], "defaults.json");
        } else {
            EXPECT_EQ(names[0].string().rfind("defaults.json.corrupt-", 0), 0u) << names[0];
        }
        EXPECT_TRUE(store.setData("other", "x"));
        EXPECT_TRUE(store.flush());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "a regular file takes its place";
    }
}

TEST_F(FileDefaultsStoreTest, AFailedWriteReportsFailureAndKeepsTheValueInMemory) {
    std::ofstream(dir / "not-a-dir") << "x";
    FileDefaultsStore store(dir / "not-a-dir" / "quillmere" / "defaults.json");
    store.setData("k", "v");
    EXPECT_FALSE(store.flush());
    EXPECT_FALSE(store.setData("k", "w")) << "the next change hears of the failure";
    EXPECT_EQ(store.data("k"), "w");
    EXPECT_FALSE(FileDefaultsStore(fs::path{}).setData("k", "v"));
}

// A drag: changes faster than the disk takes them. A reader that looks at the file meanwhile
// only ever finds a whole record, never one older than the last it saw; the newest one is on
// disk once the store is gone.
TEST_F(FileDefaultsStoreTest, QuickChangesReachTheDiskInOrderWholeAndTheNewestLast) {
    constexpr int changes = 300;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::thread reader([&] {
        int newest = -1;
        while (!done) {
            const std::string bytes = readFile(file);
            if (bytes.empty()) {
                continue; // not written yet
            }
            const auto object = json::parse(bytes);
            if (!object || !object->is_object() || !object->contains("step")) {
                ++torn;
                continue;
            }
            const int step = std::stoi((*object)["step"].get<std::string>());
            backwards += step < newest ? 1 : 0;
            newest = std::max(newest, step);
        }
    });
    {
        FileDefaultsStore store(file);
        for (int step = 0; step < changes; ++step) {
            ASSERT_TRUE(store.setData("step", std::to_string(step)));
            EXPECT_EQ(store.data("step"), std::to_string(step)) << "reads answer from memory at once";
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(FileDefaultsStore(file).data("step"), std::to_string(changes - 1));
    EXPECT_EQ(filesInStoreDir(), std::vector<fs::path>{"defaults.json"});
}

TEST(FileDefaultsStoreLocation, FollowsXDGConfigHomeAndIgnoresRelativePaths) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/qm-config", 1);
    EXPECT_EQ(FileDefaultsStore::standardLocation(), fs::path("/tmp/qm-config/quillmere/defaults.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(FileDefaultsStore::standardLocation(),
              fs::path("/home/someone/.config/quillmere/defaults.json"));
    savedXdg ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(SettingsPersistence, BadStoredSettingsLoadAsDefaultsAndStayStoredUntilTheNextSave) {
    InMemoryDefaultsStore store;
    EXPECT_EQ(loadSettings(store), IslandSettings{});
    ASSERT_TRUE(store.setData(settingsDefaultsKey, "{\"isEnabled\":false"));
    EXPECT_EQ(loadSettings(store), IslandSettings{});
    EXPECT_EQ(store.data(settingsDefaultsKey), "{\"isEnabled\":false");

    IslandSettings changed;
    changed.verticalOffset = 12;
    ASSERT_TRUE(saveSettings(store, changed));
    EXPECT_EQ(loadSettings(store), changed);

    IslandSettings broken = changed;
    broken.scaleFactor = INFINITY;
    EXPECT_FALSE(saveSettings(store, broken));
    EXPECT_EQ(loadSettings(store), changed) << "a record with no JSON form stores nothing";
}
